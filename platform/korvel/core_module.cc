/*
 * Turns a module's linked class entries into the null-terminated pointer table ATL reads, and
 * walks the same list to register or revoke the classes. The table pointer doubles as the
 * "initialised" mark: initialize sets it and refuses a second run, cleanup clears it.
 */
#include "platform/korvel/core_module.h"

#include <new>

#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_runtime_trace.h"

namespace core {

HRESULT VORB_Module::initialize(ModuleDescriptor* module) noexcept {
  if (module == nullptr || module->atl_module == nullptr || module->name == nullptr) {
    return E_POINTER;
  }
  if (module->atl_module->object_map != nullptr) return E_UNEXPECTED;
  std::size_t count = 0;
  for (const ClassEntry* e = module->class_entries; e != nullptr; e = e->next) ++count;
  // One slot more for the closing null. A module without classes still gets a one-slot table, so
  // it counts as initialised too.
  auto* table = new (std::nothrow) atl::ObjectMapEntry*[count + 1];
  if (table == nullptr) return E_OUTOFMEMORY;
  std::size_t i = 0;
  // Points into the library's own entries, which must outlive the table.
  for (ClassEntry* e = module->class_entries; e != nullptr; e = e->next) table[i++] = &e->atl;
  table[count] = nullptr;
  module->atl_module->object_map = table;
  module->atl_module->terminated = false;
  trace_runtime("module initialize", module->name);
  return S_OK;
}

HRESULT VORB_Module::registerAll(ModuleDescriptor* module, VORB_Process*,
                                 VORB_ClassRegistrar* registrar) noexcept {
  if (module == nullptr || registrar == nullptr) return E_POINTER;
  for (ClassEntry* e = module->class_entries; e != nullptr; e = e->next) {
    const HRESULT hr = registrar->registerClass(*e, *module);
    if (FAILED(hr)) {
      // Stops before the refused entry: if the third of three fails, the first two are revoked.
      for (ClassEntry* done = module->class_entries; done != e; done = done->next) {
        registrar->revokeClass(*done->atl.clsid, module);
      }
      return hr;
    }
  }
  return S_OK;
}

HRESULT VORB_Module::revokeAll(ModuleDescriptor* module, VORB_Process*,
                               VORB_ClassRegistrar* registrar) noexcept {
  if (module == nullptr || registrar == nullptr) return E_POINTER;
  for (ClassEntry* e = module->class_entries; e != nullptr; e = e->next) {
    if (e->atl.clsid != nullptr) registrar->revokeClass(*e->atl.clsid, module);
  }
  return S_OK;
}

void VORB_Module::cleanup(ModuleDescriptor* module) noexcept {
  if (module == nullptr || module->atl_module == nullptr) return;
  // Frees the pointer array only, not the entries; with no table the delete does nothing.
  delete[] module->atl_module->object_map;
  module->atl_module->object_map = nullptr;
  trace_runtime("module cleanup", module->name);
}

}  // namespace core
