#pragma once
// The runtime's trace of its own life steps (runtime start and stop,
// module initialisation and clean-up, bundle clean-up, process context
// end), for the platform's diagnostics and for tests that check the order
// in which a program builds and tears down. Off unless a trace is set.

#include "platform/korvel/korvel_api.h"

namespace core {

// `step` and `name` (the module or bundle, "" when none) are valid for the
// call only. Called on the thread that takes the step.
using RuntimeTrace = void (*)(const char* step, const char* name);

// Sets the trace (null: off); answers the previous one.
KORVEL_API RuntimeTrace set_runtime_trace(RuntimeTrace trace);
KORVEL_API void trace_runtime(const char* step, const char* name);

}  // namespace core
