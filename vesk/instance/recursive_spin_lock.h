#pragma once
// A lock the holding thread may take again: an instance's constructor may look
// up further instances in the same map. Other threads spin; holds are short.

#include <atomic>
#include <cstdint>

namespace vesk {

class RecursiveSpinLock {
 public:
  void lock() noexcept;
  void unlock() noexcept;

 private:
  std::atomic<std::uint32_t> owner_{0};  // 0 when free
  std::uint32_t count_ = 0;              // touched only by the owner
};

}  // namespace vesk
