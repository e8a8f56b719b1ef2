/*
 * Counts the live managers in one atomic and traces the runtime's start and stop at its edges.
 */
#include "platform/korvel/core_init_manager.h"

#include <atomic>

#include "platform/korvel/core_runtime_trace.h"

namespace core {

namespace {
std::atomic<int> managers{0};
}  // namespace

CoreInitManager::CoreInitManager() {
  // fetch_add answers the old count: 0 means this manager is the first.
  if (managers.fetch_add(1, std::memory_order_acq_rel) == 0) trace_runtime("runtime start", "");
}

CoreInitManager::~CoreInitManager() {
  if (managers.fetch_sub(1, std::memory_order_acq_rel) == 1) trace_runtime("runtime stop", "");
}

bool runtime_running() { return managers.load(std::memory_order_acquire) > 0; }

}  // namespace core
