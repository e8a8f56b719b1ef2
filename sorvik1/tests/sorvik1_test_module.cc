// Stands in for the component glue when the component's objects are linked
// into this program: the module record and the ATL module the objects use.

#include "components/component_module.h"

namespace {
atl::CAtlModule test_atl_module;
ModuleDescriptor test_descriptor{&test_atl_module, "sorvik1", "0.0.0.0", nullptr, nullptr};
}  // namespace

namespace atl {
CAtlModule& this_module() { return test_atl_module; }
}  // namespace atl

namespace components {
ModuleDescriptor& module_descriptor() { return test_descriptor; }
}  // namespace components
