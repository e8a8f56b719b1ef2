#include "platform/host/host_log_handler.h"

namespace platform_host {

namespace {

// The engine's levels: 1 error, 2 information, anything else debugging.
LogLevel engine_level(std::int32_t level) {
  return level == 1 ? LogLevel::kError : level == 2 ? LogLevel::kInfo : LogLevel::kDebug;
}

}  // namespace

void StreamLogHandler::Log(std::int32_t level, const std::string* text) {
  if (text == nullptr) return;
  const LogLevel line_level = engine_level(level);
  if (line_level > shown_) return;
  std::lock_guard lock(mutex_);
  err_ << log_level_name(line_level) << ": " << *text;
  if (text->empty() || text->back() != '\n') err_ << '\n';
  err_ << std::flush;
}

void StreamLogHandler::host_line(const std::string& text) {
  std::lock_guard lock(mutex_);
  err_ << text << '\n' << std::flush;
}

}  // namespace platform_host
