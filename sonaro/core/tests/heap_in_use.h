#pragma once
// Bytes the heap holds for the program now, from whichever allocator is in
// charge: the C library's, or a sanitizer's.

#include <malloc.h>

#include <cstddef>

#if defined(SONARO_SANITIZED)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace sonaro::testing {

inline std::size_t heap_bytes_in_use() {
#if defined(SONARO_SANITIZED)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace sonaro::testing
