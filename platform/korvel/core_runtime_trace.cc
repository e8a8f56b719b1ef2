/*
 * Keeps one process-wide callback, loaded once per step so that clearing it meanwhile cannot cause
 * a call through null.
 */
#include "platform/korvel/core_runtime_trace.h"

#include <atomic>

namespace core {

namespace {
std::atomic<RuntimeTrace> current_trace{nullptr};
}  // namespace

RuntimeTrace set_runtime_trace(RuntimeTrace trace) { return current_trace.exchange(trace); }

void trace_runtime(const char* step, const char* name) {
  if (RuntimeTrace trace = current_trace.load(std::memory_order_acquire)) {
    trace(step, name == nullptr ? "" : name);
  }
}

}  // namespace core
