#include "sonaro/core/tests/allocation_failure/allocation_failure.h"

#include <execinfo.h>
#include <unistd.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sonaro::testing {
namespace {

std::atomic<std::uint64_t> asked{0};
std::atomic<std::uint64_t> failed{0};
// Allocations left until the one that fails; 0 when disarmed.
std::atomic<std::uint64_t> left_to_failure{0};

bool this_one_fails() {
  asked.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t left = left_to_failure.load();
  while (left > 0 && !left_to_failure.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 1) return false;
  failed.fetch_add(1);
  // A program run as a child tells its test that the failure happened. The
  // backtrace is for a person looking into one point: it may load a library,
  // which must not happen inside the loader's own allocations.
  static const char* report = std::getenv("ALLOCATION_FAILURE_REPORT");
  if (report != nullptr) {
    static const char kMark[] = "-- an allocation was made to fail\n";
    if (std::strcmp(report, "backtrace") == 0) {
      void* frames[48];
      backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
    }
    [[maybe_unused]] const ssize_t written = write(2, kMark, sizeof kMark - 1);
  }
  return true;
}

}  // namespace

void fail_allocation(std::uint64_t nth) { left_to_failure = nth; }

std::uint64_t allocations_asked() { return asked.load(); }

std::uint64_t failed_allocations() { return failed.load(); }

}  // namespace sonaro::testing

// Under a sanitizer the allocator the program replaces is the sanitizer's,
// reached by its interceptors' own names; otherwise the C library's.
extern "C" {
#if defined(SONARO_SANITIZED)
void* __interceptor_malloc(std::size_t size);
void* __interceptor_calloc(std::size_t count, std::size_t size);
void* __interceptor_realloc(void* block, std::size_t size);
void* __interceptor_memalign(std::size_t alignment, std::size_t size);
void* __interceptor_aligned_alloc(std::size_t alignment, std::size_t size);
int __interceptor_posix_memalign(void** out, std::size_t alignment, std::size_t size);
#else
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
#endif

void* malloc(std::size_t size) noexcept {
  if (sonaro::testing::this_one_fails()) return errno = ENOMEM, nullptr;
#if defined(SONARO_SANITIZED)
  return __interceptor_malloc(size);
#else
  return __libc_malloc(size);
#endif
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  if (sonaro::testing::this_one_fails()) return errno = ENOMEM, nullptr;
#if defined(SONARO_SANITIZED)
  return __interceptor_calloc(count, size);
#else
  return __libc_calloc(count, size);
#endif
}

void* realloc(void* block, std::size_t size) noexcept {
  if (sonaro::testing::this_one_fails()) return errno = ENOMEM, nullptr;
#if defined(SONARO_SANITIZED)
  return __interceptor_realloc(block, size);
#else
  return __libc_realloc(block, size);
#endif
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  if (sonaro::testing::this_one_fails()) return errno = ENOMEM, nullptr;
#if defined(SONARO_SANITIZED)
  return __interceptor_memalign(alignment, size);
#else
  return __libc_memalign(alignment, size);
#endif
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (sonaro::testing::this_one_fails()) return errno = ENOMEM, nullptr;
#if defined(SONARO_SANITIZED)
  return __interceptor_aligned_alloc(alignment, size);
#else
  return __libc_memalign(alignment, size);
#endif
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (sonaro::testing::this_one_fails()) return ENOMEM;
#if defined(SONARO_SANITIZED)
  return __interceptor_posix_memalign(out, alignment, size);
#else
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
#endif
}
}

// operator new and delete over the functions above, so that the failure
// reaches C++ allocations too and the sanitizer sees one allocator.
namespace {

void* allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  void* block = nullptr;
  std::size_t a = static_cast<std::size_t>(alignment);
  if (a < sizeof(void*)) a = sizeof(void*);
  if (posix_memalign(&block, a, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return operator new(size, alignment, std::nothrow);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
