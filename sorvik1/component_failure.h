#pragma once
// How the component's boundary reports what would otherwise escape it:
// one ERROR line in the engine log, and a status for the caller.

#include <cstdint>
#include <exception>
#include <new>
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

inline constexpr std::int32_t kStatusFailure = 5;
inline constexpr std::int32_t kStatusOutOfMemory = 10;
inline constexpr std::int32_t kStatusIncorrectUse = 12;

// Logs "Runtime error: <where>: <what>"; never throws.
void log_failure(const char* where, const char* what) noexcept;
// Releases the memory reserve, logs the shortage and answers 10.
std::int32_t out_of_memory(const char* where) noexcept;
// Logs the null argument as incorrect use and answers 12.
std::int32_t null_argument(const char* where, const char* argument) noexcept;

// Runs `body` (answering a status) so that nothing leaves it: any exception
// is logged and answered with 5, a shortage of memory with 10.
template <class Body>
std::int32_t shielded(const char* where, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return out_of_memory(where);
  } catch (const std::exception& e) {
    log_failure(where, e.what());
  } catch (...) {
    log_failure(where, "unknown exception");
  }
  return kStatusFailure;
}

SONARO_PROFILE_END
}  // namespace sorvik1
