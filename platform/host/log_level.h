#pragma once
// How much of the engine's log the host shows.

#include <optional>
#include <string>

namespace platform_host {

// From the most to the least severe. The engine logs ERROR, INFO and DEBUG;
// WARNING shows only its errors.
enum class LogLevel { kError, kWarning, kInfo, kDebug };

// "ERROR", "WARNING", "INFO" or "DEBUG", in any case; nullopt otherwise.
std::optional<LogLevel> parse_log_level(const std::string& text);

// The name parse_log_level reads, in capitals.
const char* log_level_name(LogLevel level);

}  // namespace platform_host
