#pragma once
// The runtime's in-process class registry: component libraries register
// their class entries into it (through VORB_Main), and the host looks
// classes up and creates objects from it by class identifier.
//
// The registrar keeps pointers to the libraries' entries and module
// records: a library's classes must be revoked before it is unloaded.
// Thread-safe; one mutex guards the table and the factory caches.

#include <memory>
#include <vector>

#include "platform/com/com_unknown.h"
#include "platform/korvel/core_module_records.h"
#include "platform/korvel/korvel_api.h"

namespace core {

class KORVEL_API VORB_ClassRegistrar {
 public:
  VORB_ClassRegistrar();
  ~VORB_ClassRegistrar();
  VORB_ClassRegistrar(const VORB_ClassRegistrar&) = delete;
  VORB_ClassRegistrar& operator=(const VORB_ClassRegistrar&) = delete;

  // E_POINTER for an entry without class identifier, CO_E_OBJISREG when
  // the class is already registered (by any module).
  HRESULT registerClass(ClassEntry& entry, ModuleDescriptor& module);
  // Forgets the class when `module` registered it; otherwise nothing.
  void revokeClass(REFCLSID clsid, const ModuleDescriptor* module);

  bool isRegistered(REFCLSID clsid) const;
  // In registration order.
  std::vector<CLSID> registeredClasses() const;
  // Classes whose category map lists `category` as implemented.
  std::vector<CLSID> classesImplementing(const GUID& category) const;
  // Null when the class is not registered.
  const ModuleDescriptor* moduleOf(REFCLSID clsid) const;
  const ClassEntry* entryOf(REFCLSID clsid) const;

  // The class factory (created on first use and cached in the entry),
  // queried for `riid`. REGDB_E_CLASSNOTREG for an unknown class,
  // CLASS_E_CLASSNOTAVAILABLE for an entry without factory creator.
  HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** object);
  // getClassObject for IClassFactory, then its CreateInstance.
  HRESULT createInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace core
