/*
 * Converts log levels to names and back; reading compares against the names that writing produces,
 * so the two directions cannot drift apart.
 */
#include "platform/host/log_level.h"

#include <algorithm>
#include <cctype>

namespace platform_host {

const char* log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return "ERROR";
    case LogLevel::kWarning: return "WARNING";
    case LogLevel::kInfo: return "INFO";
    default: return "DEBUG";
  }
}

std::optional<LogLevel> parse_log_level(const std::string& text) {
  std::string upper = text;
  // The lambda takes unsigned char because std::toupper is undefined for the negative values a
  // plain char may hold.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (LogLevel level : {LogLevel::kError, LogLevel::kWarning, LogLevel::kInfo, LogLevel::kDebug}) {
    if (upper == log_level_name(level)) return level;
  }
  return std::nullopt;
}

}  // namespace platform_host
