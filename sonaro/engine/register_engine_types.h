#pragma once
// Registers every module's processor types and component creators into the
// processor and component factories, once per process (thread-safe). Called
// first by every initialize; tools and tests that bind pipelines without an
// engine call it themselves.

namespace sonaro_sdk {

void register_engine_types();

}  // namespace sonaro_sdk
