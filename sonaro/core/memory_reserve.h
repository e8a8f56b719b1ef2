#pragma once
// A process-wide emergency block of 256 KiB. It is never used: it exists so
// that memory is available again while an allocation failure is reported.
// Every handler of std::bad_alloc in the engine calls release() first; engine
// operations call allocate() to re-arm it. Thread-safe.

#include <cstddef>
#include <memory>
#include <mutex>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class memory_reserve_t {
 public:
  static constexpr std::size_t size = 0x40000;

  // Built on first use, with the block allocated.
  static memory_reserve_t& instance();

  // Allocates the block unless one is held; a failed allocation leaves none
  // and rethrows std::bad_alloc.
  void allocate();
  // Frees the block when held. Answers 0.
  int release();
  bool held() const;

 private:
  memory_reserve_t();
  memory_reserve_t(const memory_reserve_t&) = delete;
  memory_reserve_t& operator=(const memory_reserve_t&) = delete;

  mutable std::mutex mutex_;
  std::unique_ptr<char[]> block_;
};

SONARO_PROFILE_END
}  // namespace sonaro
