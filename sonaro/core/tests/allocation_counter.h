#pragma once
// Counts the heap allocations of the whole program (every thread), for tests
// and benchmarks that pin how often a hot path allocates.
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

inline void count_allocation(std::size_t bytes) {
  allocation_counter_value.fetch_add(1, std::memory_order_relaxed);
  if (bytes < kLargeAllocationBytes) return;
  ++large_allocations_of_this_thread;
}

}  // namespace sonaro::testing

#if defined(SONARO_SANITIZED)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace sonaro::testing {

inline void count_sanitizer_allocation(const volatile void*, std::size_t bytes) { count_allocation(bytes); }
inline void ignore_sanitizer_free(const volatile void*) {}

// Installed before main, so a test's first count already sees everything.
[[maybe_unused]] const int allocation_hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(count_sanitizer_allocation, ignore_sanitizer_free);

}  // namespace sonaro::testing

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
  sonaro::testing::count_allocation(size);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  sonaro::testing::count_allocation(count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
  sonaro::testing::count_allocation(size);
  return __libc_realloc(block, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  sonaro::testing::count_allocation(size);
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  sonaro::testing::count_allocation(size);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  sonaro::testing::count_allocation(size);
  void* block = __libc_memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
}

#endif
