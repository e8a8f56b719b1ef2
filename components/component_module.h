#pragma once
// The glue every component library shares: its module record, its class
// entries, the library start/stop steps and the one export VORB_Main.
//
// A component library supplies, in its own .cc files:
//   - one constant-initialised ClassEntry per class, made with
//     components::make_class_entry<T>(...) and declared `constinit`, so it
//     is complete before any code of the library runs;
//   - the definition of components::module_definition(), naming the module,
//     its version text and its entries.
// The library's start step (an ELF constructor in this glue) links the
// entries into the module record, one after the other onto the front of
// the list, initialises the record with the runtime, runs each class's
// start hook and publishes the module's resource bundle (named like the
// module); the stop step (the ELF destructor) cleans the bundle up,
// releases each cached class factory, runs the hooks with false and cleans
// the record up. Nothing relies on a static initialiser of the library: the
// entries are plain constant data and are linked by that start step.
//
// Hooks run inside the library's start step, possibly before dynamic
// initialisers of other translation units: they must not depend on them.
//
// Build a component with sonaro_component_library() (components/
// CMakeLists.txt): it links this glue, routes the library's allocation
// operators through nimbra, and exports VORB_Main only.

#include <cstdint>
#include <span>

#include "platform/com/atl_class_factory.h"
#include "platform/com/atl_com_object.h"
#include "platform/korvel/core_module_records.h"

namespace core {
class VORB_Process;
class VORB_ClassRegistrar;
}  // namespace core

namespace components {

struct ModuleDefinition {
  const char* name;     // module name and resource bundle name
  const char* version;  // four decimal numbers joined by "."
  std::span<ClassEntry* const> entries;
};

// Defined once by each component library.
ModuleDefinition module_definition();

// The library's module record (filled by the start step).
ModuleDescriptor& module_descriptor();

namespace detail {
inline const char16_t* no_description() { return nullptr; }
inline void no_hook(bool) {}
inline std::int32_t answer_zero() { return 0; }
}  // namespace detail

// The entry of class T (an atl object class: CComObjectRoot, interface
// list, aggregation policy): the standard class factory and T's instance
// creator, no registry update, no description. `categories` may be null;
// kind 2 entries name their service interface.
template <class T>
constexpr ClassEntry make_class_entry(const CLSID* clsid,
                                      atl::CategoryMapFunction categories = nullptr,
                                      ClassKind kind = kClassKindFactory,
                                      const IID* service_iid = nullptr,
                                      atl::ObjectMainHook hook = &detail::no_hook) {
  return ClassEntry{{clsid, nullptr, &atl::CComClassFactory::CreateFactory,
                     &atl::CreateInstance<T>, nullptr, 0, &detail::no_description, categories,
                     hook},
                    kind,
                    &detail::answer_zero,
                    service_iid,
                    nullptr,  // the module's name, set at library start
                    nullptr};
}

}  // namespace components

// The component's entry point: 0 registers the module's classes with the
// registrar, 1 revokes them, any other code does nothing. Never throws.
extern "C" __attribute__((visibility("default"))) void VORB_Main(
    core::VORB_Process* process, core::VORB_ClassRegistrar* registrar, std::int32_t operation);
