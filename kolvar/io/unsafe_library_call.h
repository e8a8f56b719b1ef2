#pragma once

#include <new>
#include <string>
#include <utility>

#include "kolvar/io/tts_exception.h"

namespace tts::io {

// RE2 and OpenFst are not exception-safe: when an allocation fails inside
// them, what they had built so far is lost with the unwinding. Calls into
// them go through here, so that such a failure names the library that lost
// the memory instead of passing for a leak of the engine.
template <typename F>
decltype(auto) call_unsafe_library(const char* library, F&& call) {
  try {
    return std::forward<F>(call)();
  } catch (const std::bad_alloc&) {
    throw TTSException(std::string("Out of memory inside ") + library + ".");
  }
}

}  // namespace tts::io
