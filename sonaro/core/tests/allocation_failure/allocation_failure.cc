#include "sonaro/core/tests/allocation_failure/allocation_failure.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <unwind.h>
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

// Code whose allocations are not made to fail; such a failure moves on to the
// next allocation. The dynamic loader keeps what a failed load had allocated
// (glibc's, not ours to mend). Under a sanitizer, its own start of a thread
// asks the C library for the thread's stack, which allocates, and stops the
// program when that fails: a path a plain build does not have.
bool unwalked_frame(void* pc) {
  Dl_info info;
  if (dladdr(pc, &info) == 0) return false;
  if (info.dli_fname != nullptr && std::strstr(info.dli_fname, "/ld-linux") != nullptr) return true;
#if defined(SONARO_SANITIZED)
  if (info.dli_saddr == reinterpret_cast<void*>(&pthread_getattr_np)) return true;
#endif
  return false;
}

// The unwinder itself, not backtrace: backtrace loads it at its first call.
bool in_unwalked_code() {
  struct walk_t {
    int frames = 0;
    bool found = false;
  } walk;
  _Unwind_Backtrace(
      [](_Unwind_Context* context, void* arg) {
        auto& w = *static_cast<walk_t*>(arg);
        if (unwalked_frame(reinterpret_cast<void*>(_Unwind_GetIP(context)))) w.found = true;
        return w.found || ++w.frames >= 32 ? _URC_END_OF_STACK : _URC_NO_REASON;
      },
      &walk);
  return walk.found;
}

bool this_one_fails() {
  asked.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t left = left_to_failure.load();
  while (left > 0 && !left_to_failure.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 1) return false;
  if (in_unwalked_code()) {
    std::uint64_t disarmed = 0;
    left_to_failure.compare_exchange_strong(disarmed, 1);
    return false;
  }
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
// reaches C++ allocations too and the sanitizer sees one allocator. As the
// standard operator new does, a failed allocation asks the new-handler and
// tries again; only without one does it throw.
namespace {

template <typename Allocate>
void* allocate_or_ask_handler(Allocate try_allocate) {
  for (;;) {
    if (void* block = try_allocate()) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate(std::size_t size) {
  return allocate_or_ask_handler([size] { return std::malloc(size == 0 ? 1 : size); });
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  std::size_t a = static_cast<std::size_t>(alignment);
  if (a < sizeof(void*)) a = sizeof(void*);
  return allocate_or_ask_handler([size, a] {
    void* block = nullptr;
    return posix_memalign(&block, a, size == 0 ? 1 : size) == 0 ? block : nullptr;
  });
}

template <typename Allocate>
void* allocate_or_null(Allocate allocate) noexcept {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null([size] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null([size] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null([size, alignment] { return allocate_aligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null([size, alignment] { return allocate_aligned(size, alignment); });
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
