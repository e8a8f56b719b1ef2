/*
 * Runs a component library's life from load to unload around one shared module record. Loading
 * links the class entries into that record, initialises it, runs the hooks with true and then
 * builds the resource bundle; unloading takes these down again. VORB_Main passes the same record
 * to the runtime to register or revoke the classes, so it depends on the load step having filled
 * it. The snapshot of the object map and the bundle pointer stay null until their step is reached,
 * which tells the unload step what there is to undo.
 */
#include "components/component_module.h"

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "platform/korvel/core_module.h"
#include "platform/korvel/core_resource_bundle.h"

namespace {

atl::CAtlModule atl_module;
ModuleDescriptor descriptor{};
// The object map as it was when the library started: the stop step works
// on it even if the record changed since.
atl::ObjectMapEntry* const* started_entries = nullptr;
// Raw storage: the bundle's lifetime is exactly that of the library's
// start and stop steps, whatever order the runtime runs static
// destructors in.
alignas(core::VORB_ResourceBundle) unsigned char bundle_storage[sizeof(core::VORB_ResourceBundle)];
core::VORB_ResourceBundle* bundle = nullptr;

template <class F>
void for_each_started(F&& f) {
  // Ends at a null pointer or at an entry without a clsid. With no snapshot taken the body never
  // runs.
  for (atl::ObjectMapEntry* const* p = started_entries; p != nullptr && *p != nullptr; ++p) {
    if ((*p)->clsid == nullptr) break;
    f(**p);
  }
}

void link_entries(const components::ModuleDefinition& definition) {
  descriptor.atl_module = &atl_module;
  descriptor.name = definition.name;
  descriptor.version = definition.version;
  descriptor.class_entries = nullptr;
  for (ClassEntry* entry : definition.entries) {
    if (entry->module_name == nullptr) entry->module_name = definition.name;
    // Pushing onto the front reverses the definition's order: widget, loner, service becomes
    // service, loner, widget.
    entry->next = descriptor.class_entries;
    descriptor.class_entries = entry;
  }
}

__attribute__((constructor)) void library_start() {
  try {
    const components::ModuleDefinition definition = components::module_definition();
    link_entries(definition);
    const HRESULT hr = core::VORB_Module::initialize(&descriptor);
    if (FAILED(hr)) {
      std::fprintf(stderr, "component %s: module initialisation failed (0x%08X)\n",
                   definition.name, static_cast<unsigned>(hr));
      // Leaves the snapshot and the bundle null, so the stop step skips hooks, factories and
      // bundle but still calls Term and the record's cleanup.
      return;
    }
    started_entries = atl_module.object_map;
    for_each_started([](atl::ObjectMapEntry& e) {
      if (e.object_main != nullptr) e.object_main(true);
    });
    bundle = new (bundle_storage) core::VORB_ResourceBundle(definition.name);
    descriptor.resource_bundle = bundle;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "component start failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "component start failed\n");
  }
}

__attribute__((destructor)) void library_stop() {
  if (bundle != nullptr) bundle->cleanup();
  for_each_started([](atl::ObjectMapEntry& e) {
    // The exchange empties the entry before Release, so it never points at a factory already let
    // go.
    if (IUnknown* factory = std::exchange(e.cached_factory, nullptr)) factory->Release();
    if (e.object_main != nullptr) e.object_main(false);
  });
  started_entries = nullptr;
  atl_module.Term();
  core::VORB_Module::cleanup(&descriptor);
  // The record must drop its pointer before the bundle is destroyed below.
  descriptor.resource_bundle = nullptr;
  if (bundle != nullptr) {
    bundle->~VORB_ResourceBundle();
    bundle = nullptr;
  }
}

}  // namespace

namespace atl {
CAtlModule& this_module() { return atl_module; }
}  // namespace atl

namespace components {
ModuleDescriptor& module_descriptor() { return descriptor; }
}  // namespace components

void VORB_Main(core::VORB_Process* process, core::VORB_ClassRegistrar* registrar,
               std::int32_t operation) {
  // Stays S_OK for codes other than 0 and 1, so those print nothing.
  HRESULT hr = S_OK;
  if (operation == 0) {
    hr = core::VORB_Module::registerAll(&descriptor, process, registrar);
  } else if (operation == 1) {
    hr = core::VORB_Module::revokeAll(&descriptor, process, registrar);
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "component %s: VORB_Main(%d) failed (0x%08X)\n",
                 descriptor.name == nullptr ? "?" : descriptor.name, operation,
                 static_cast<unsigned>(hr));
  }
}
