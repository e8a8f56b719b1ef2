#pragma once

#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/reserve/memory_reserve_scope.h"
#include "kolvar/io/tts_exception.h"

namespace tts::io {

// RE2 and OpenFst are not exception-safe: an allocation failing inside them
// loses what they had built so far. Calls into them run on a memory reserve
// (see MemoryReserveScope), so a shortage lets them finish; their result is
// then dropped and the call fails naming the library. Only a shortage the
// reserve cannot cover still unwinds through them.
template <typename F>
auto call_unsafe_library(const char* library, F&& call) -> std::invoke_result_t<F> {
  try {
    const reserve::MemoryReserveScope reserve;
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      std::forward<F>(call)();
      if (reserve.spent()) throw std::bad_alloc();
    } else {
      auto result = std::forward<F>(call)();
      if (reserve.spent()) throw std::bad_alloc();
      return result;
    }
  } catch (const std::bad_alloc&) {
    throw TTSException(std::string("Out of memory inside ") + library + ".");
  }
}

}  // namespace tts::io
