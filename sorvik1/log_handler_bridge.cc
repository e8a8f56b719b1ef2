/*
 * Holds the platform's log handler together with the process data current at construction, and
 * forwards each engine line in a context made from that data.
 */
#include "sorvik1/log_handler_bridge.h"

#include <cstdio>
#include <exception>

#include "platform/korvel/core_process.h"
#include "sorvik1/callback_context.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

LogHandlerBridge::LogHandlerBridge(IRecognitionLogHandler* callback_)
    : process_data(core::current_process_data()), callback(callback_) {}

LogHandlerBridge::~LogHandlerBridge() {
  // The handler goes first, so its Release runs while the process data is still held.
  callback.reset();
  process_data.reset();
}

void LogHandlerBridge::log(int level, std::string text) {
  try {
    CallbackContext context(process_data.get());
    callback->Log(level, &text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorvik1: Runtime error: log handler callback: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "sorvik1: Runtime error: log handler callback: unknown exception\n");
  }
}

SONARO_PROFILE_END
}  // namespace sorvik1
