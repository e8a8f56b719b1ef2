/*
 * Hands each log message to the client's handler, if there is one. The reserve is allocated first,
 * so that giving it up after std::bad_alloc leaves memory for building the error message.
 */
#include "sonaro/engine/asr_log_handler.h"

#include <new>

#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

void asr_log_handler_t::log(int level, std::string text) {
  if (!client) return;
  try {
    sonaro::memory_reserve_t::instance().allocate();
    client->log(level, text);
  } catch (const std::bad_alloc& e) {
    sonaro::memory_reserve_t::instance().release();
    client->log(sonaro::LOG_ERROR, std::string("Out of memory. Please use light model. ex: ") + e.what());
  }
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
