#pragma once
// The runtime's operations on a component library's module record.

#include "platform/com/com_hresult.h"
#include "platform/korvel/core_module_records.h"
#include "platform/korvel/korvel_api.h"

namespace core {

class VORB_ClassRegistrar;
class VORB_Process;

class KORVEL_API VORB_Module {
 public:
  // Builds the module's object map (the list's entries in list order, then
  // a null pointer) and hands it to the ATL module object. E_POINTER for a
  // record without ATL module or name, E_UNEXPECTED when already done.
  static HRESULT initialize(ModuleDescriptor* module) noexcept;
  // Registers every class entry with the registrar; all or nothing: at the
  // first refusal the entries registered so far are revoked again.
  // `process` may be null.
  static HRESULT registerAll(ModuleDescriptor* module, VORB_Process* process,
                             VORB_ClassRegistrar* registrar) noexcept;
  // Revokes what registerAll registered for this module.
  static HRESULT revokeAll(ModuleDescriptor* module, VORB_Process* process,
                           VORB_ClassRegistrar* registrar) noexcept;
  // Frees the object map; the module may be initialised again afterwards.
  static void cleanup(ModuleDescriptor* module) noexcept;
};

}  // namespace core
