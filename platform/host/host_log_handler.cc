#include "platform/host/host_log_handler.h"

#include <string_view>

#include "tools/terminal_text/printable.h"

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
  // An engine line quotes names from outside (files, pipelines, values): one
  // message is one line, whatever bytes they hold.
  std::string_view line = *text;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const std::string shown = terminal_text::printable(line);
  std::lock_guard lock(mutex_);
  err_ << log_level_name(line_level) << ": " << shown << '\n' << std::flush;
}

void StreamLogHandler::host_line(const std::string& text) {
  const std::string shown = terminal_text::printable(text);
  std::lock_guard lock(mutex_);
  err_ << shown << '\n' << std::flush;
}

}  // namespace platform_host
