#pragma once
// Registers every module's processor types and component creators into the
// processor and component factories, once per process (thread-safe). Called
// first by every initialize; tools and tests that bind pipelines without an
// engine call it themselves.

#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

void register_engine_types();

SONARO_PROFILE_END
}  // namespace sonaro_sdk
