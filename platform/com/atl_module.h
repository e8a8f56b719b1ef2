#pragma once
// The per-library module object: its lock count keeps the library loaded
// while objects, aggregates or client locks are alive; the platform reads it
// through the module record before it unloads a library.

#include <atomic>
#include <cstdint>

namespace atl {

struct ObjectMapEntry;

class CAtlModule {
 public:
  std::int32_t Lock() { return lock_count_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  std::int32_t Unlock() { return lock_count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  std::int32_t GetLockCount() const { return lock_count_.load(std::memory_order_acquire); }

  // The class table the runtime builds at initialisation: entry pointers up
  // to a null one. Null while the library is not initialised.
  ObjectMapEntry* const* object_map = nullptr;
  // Set when the library has shut its COM support down.
  bool terminated = false;

  void Term() { terminated = true; }

 private:
  std::atomic<std::int32_t> lock_count_{0};
};

// The module object of the library (or program) being built. Every binary
// that creates objects through this header set defines it exactly once
// (components/ does so for component libraries); it must not be exported.
CAtlModule& this_module();

}  // namespace atl
