#pragma once
// Counts the heap allocations of the whole program (every thread), for tests
// and benchmarks that pin how often a hot path allocates, and the most bytes
// the heap held at once, for those that bound what an operation costs.
//
// Include in exactly ONE source file of a test or benchmark program, never
// in a library: outside the sanitizers it defines the C allocation entry
// points, which replace the C library's for the whole process (they forward
// to the C library's own allocator, so the memory and free() are unchanged).
// Under AddressSanitizer or ThreadSanitizer, which own malloc, the count comes
// from the sanitizer's allocation hook instead. Both count every malloc,
// calloc, realloc, aligned allocation and operator new.

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace sonaro::testing {

inline std::atomic<std::uint64_t> allocation_counter_value{0};
inline thread_local std::uint64_t large_allocations_of_this_thread = 0;

// Blocks of at least this many bytes count as large as well (per thread).
constexpr std::size_t kLargeAllocationBytes = std::size_t{64} << 10;

// Allocations made so far by every thread of the process.
inline std::uint64_t allocation_count() { return allocation_counter_value.load(std::memory_order_relaxed); }
// Allocations of at least kLargeAllocationBytes made so far by the calling
// thread alone.
inline std::uint64_t large_allocation_count_of_this_thread() { return large_allocations_of_this_thread; }

inline std::atomic<std::int64_t> heap_bytes_now{0};
inline std::atomic<std::int64_t> heap_bytes_peak{0};

// Starts a new peak at what the heap holds now.
inline void reset_heap_peak() { heap_bytes_peak.store(heap_bytes_now.load()); }
// The most bytes the heap held at once since reset_heap_peak(), above what
// it held then.
inline std::int64_t heap_peak_bytes(std::int64_t held_at_reset) { return heap_bytes_peak.load() - held_at_reset; }
inline std::int64_t heap_bytes_held() { return heap_bytes_now.load(); }

inline void count_allocation(std::size_t bytes) {
  allocation_counter_value.fetch_add(1, std::memory_order_relaxed);
  if (bytes < kLargeAllocationBytes) return;
  ++large_allocations_of_this_thread;
}

inline void count_held(std::int64_t bytes) {
  const std::int64_t now = heap_bytes_now.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t peak = heap_bytes_peak.load(std::memory_order_relaxed);
  while (now > peak && !heap_bytes_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace sonaro::testing

#if defined(SONARO_SANITIZED)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* block);

namespace sonaro::testing {

inline void count_sanitizer_allocation(const volatile void*, std::size_t bytes) {
  count_allocation(bytes);
  count_held(static_cast<std::int64_t>(bytes));
}
// Called while the block is still allocated.
inline void count_sanitizer_free(const volatile void* block) {
  count_held(-static_cast<std::int64_t>(__sanitizer_get_allocated_size(block)));
}

// Installed before main, so a test's first count already sees everything.
[[maybe_unused]] const int allocation_hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(count_sanitizer_allocation, count_sanitizer_free);

}  // namespace sonaro::testing

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace sonaro::testing {

// Held bytes are counted as the C library's usable sizes, the same on the
// way in and out.
inline void* counted(void* block, std::size_t asked) {
  count_allocation(asked);
  if (block) count_held(static_cast<std::int64_t>(malloc_usable_size(block)));
  return block;
}
inline void uncount(void* block) {
  if (block) count_held(-static_cast<std::int64_t>(malloc_usable_size(block)));
}

}  // namespace sonaro::testing

extern "C" {
void* malloc(std::size_t size) noexcept { return sonaro::testing::counted(__libc_malloc(size), size); }
void* calloc(std::size_t count, std::size_t size) noexcept {
  return sonaro::testing::counted(__libc_calloc(count, size), count * size);
}
void* realloc(void* block, std::size_t size) noexcept {
  const std::int64_t before = block ? static_cast<std::int64_t>(malloc_usable_size(block)) : 0;
  void* moved = __libc_realloc(block, size);
  // A failed realloc keeps the block; a realloc to 0 may free it.
  if (moved || size == 0) sonaro::testing::count_held(-before);
  if (!moved && size != 0) {
    sonaro::testing::count_allocation(size);
    return nullptr;
  }
  return sonaro::testing::counted(moved, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return sonaro::testing::counted(__libc_memalign(alignment, size), size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return sonaro::testing::counted(__libc_memalign(alignment, size), size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = sonaro::testing::counted(__libc_memalign(alignment, size), size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
void free(void* block) noexcept {
  sonaro::testing::uncount(block);
  __libc_free(block);
}
}

#endif
