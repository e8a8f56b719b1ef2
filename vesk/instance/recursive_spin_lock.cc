/*
 * Keeps the holder's thread id in one atomic word, so a nested lock() merely deepens a counter and
 * the outermost unlock() clears the word.
 */
#include "vesk/instance/recursive_spin_lock.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vesk {

namespace {
std::uint32_t this_thread_id() noexcept {
  // Kernel thread ids are never 0, which marks the lock free.
  thread_local const std::uint32_t id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  return id;
}
}  // namespace

void RecursiveSpinLock::lock() noexcept {
  const std::uint32_t me = this_thread_id();
  if (owner_.load(std::memory_order_relaxed) != me) {
    std::uint32_t expected = 0;
    while (!owner_.compare_exchange_weak(expected, me, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
      // A failed exchange stores the current holder's id in expected; without this reset the next
      // try could take over a lock still held.
      expected = 0;
    }
  }
  ++count_;
}

void RecursiveSpinLock::unlock() noexcept {
  if (--count_ == 0) owner_.store(0, std::memory_order_release);
}

}  // namespace vesk
