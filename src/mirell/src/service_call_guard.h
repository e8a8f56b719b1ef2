#pragma once
// The services' operations are the library's boundary: an exception from
// the platform's side (a factory, a device, an allocation) ends there and
// the caller gets the operation's default answer.

#include <cstdio>
#include <exception>

namespace mirell {

// Runs `body`; on an exception reports it with `operation` on stderr and
// answers `fallback`.
template <class R, class F>
R guarded_call(const char* operation, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mirell: %s failed: %s\n", operation, e.what());
  } catch (...) {
    std::fprintf(stderr, "mirell: %s failed\n", operation);
  }
  return fallback;
}

template <class F>
void guarded_call(const char* operation, F&& body) noexcept {
  guarded_call(operation, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace mirell
