#pragma once
// The network runtime's answer to an allocation failure: the engine's
// emergency reserve is released before std::bad_alloc leaves the runtime,
// so that the engine's out-of-memory handler has memory to work with.

#include <climits>
#include <new>
#include <utility>

#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

template <typename F>
decltype(auto) releasing_reserve_on_bad_alloc(F&& work) {
  try {
    return std::forward<F>(work)();
  } catch (const std::bad_alloc&) {
    memory_reserve_t::instance().release();
    throw;
  }
}

// A dense size whose element count does not fit an int cannot be held.
inline void check_dense_size(long rows, long cols) {
  if (rows > 0 && cols > 0 && rows > INT_MAX / cols) throw std::bad_alloc();
}

SONARO_PROFILE_END
}  // namespace sonaro
