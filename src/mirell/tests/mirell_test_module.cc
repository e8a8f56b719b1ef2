// Stands in for the component glue when the services are linked into this
// program: the ATL module whose lock count their objects hold.

#include "platform/com/atl_module.h"

namespace {
atl::CAtlModule test_atl_module;
}  // namespace

namespace atl {
CAtlModule& this_module() { return test_atl_module; }
}  // namespace atl
