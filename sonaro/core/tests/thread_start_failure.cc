#include "sonaro/core/tests/thread_start_failure.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sonaro::testing {
namespace {

// Starts left until the one that fails; 0 when disarmed.
std::atomic<int> starts_to_failure{0};
std::atomic<int> failures{0};

}  // namespace

void fail_thread_start(int nth) { starts_to_failure = nth; }

int failed_thread_starts() { return failures.load(); }

}  // namespace sonaro::testing

// The definition in the program comes first in symbol lookup; the next one
// is the C library's (or a sanitizer's, which forwards to it).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using create_t = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const create_t next = reinterpret_cast<create_t>(dlsym(RTLD_NEXT, "pthread_create"));
  if (next == nullptr) {
    std::fprintf(stderr, "thread_start_failure: no pthread_create after the program's\n");
    std::abort();
  }
  int left = sonaro::testing::starts_to_failure.load();
  while (left > 0 && !sonaro::testing::starts_to_failure.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) {
    ++sonaro::testing::failures;
    return EAGAIN;
  }
  return next(thread, attr, start, arg);
}
