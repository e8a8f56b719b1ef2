/*
 * Turns failures into log lines and, for two of them, status codes. Each function is noexcept, so
 * an exception from the log is caught and the message goes to standard error instead of ending the
 * process.
 */
#include "sorvik1/component_failure.h"

#include <cstdio>

#include "sonaro/core/log.h"
#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

void log_failure(const char* where, const char* what) noexcept {
  try {
    SONARO_LOG(sonaro::LOG_ERROR) << "Runtime error: " << where << ": " << what;
  } catch (...) {
    // The log itself failed: standard error is all that is left.
    std::fprintf(stderr, "sorvik1: %s: %s\n", where, what);
  }
}

std::int32_t out_of_memory(const char* where) noexcept {
  try {
    // The reserve is released first because composing the log line may itself need memory.
    sonaro::memory_reserve_t::instance().release();
    SONARO_LOG(sonaro::LOG_ERROR) << "Out of memory. Please use light model. ex: " << where;
  } catch (...) {
    std::fprintf(stderr, "sorvik1: %s: out of memory\n", where);
  }
  // Returned whether or not the log line could be written.
  return kStatusOutOfMemory;
}

std::int32_t null_argument(const char* where, const char* argument) noexcept {
  try {
    SONARO_LOG(sonaro::LOG_ERROR) << "Incorrect library using. Please check params and config: "
                                  << where << ": " << argument << " is null";
  } catch (...) {
    std::fprintf(stderr, "sorvik1: %s: %s is null\n", where, argument);
  }
  return kStatusIncorrectUse;
}

SONARO_PROFILE_END
}  // namespace sorvik1
