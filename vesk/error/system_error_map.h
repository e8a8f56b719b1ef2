#pragma once
// Portable error codes of the support library and their texts, with the
// translations from the codes the system reports.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vesk {

constexpr std::int32_t kErrorUnknown = -1;
constexpr std::int32_t kErrorBrokenPipe = 46;
constexpr std::int32_t kErrorEndOfFile = 58;

// Portable code -> text, 64 entries. One per process (get_unique_instance).
class SystemErrorMap {
 public:
  static constexpr const char* kInstanceKeyPrefix = "";
  static constexpr const char* kInstanceTypeName = "vesk::SystemErrorMap";

  SystemErrorMap();
  // nullptr when the code has no entry.
  const char* find(std::int32_t code) const;
  std::size_t size() const { return texts_.size(); }

 private:
  std::unordered_map<std::int32_t, const char*> texts_;
};

// "VESK system error code <code>: <text>", or "Unknown error, original error
// code: <native>" when the code has no entry.
std::string describe_error(std::int32_t code, std::int64_t native_code);

// The system's text for an errno value + " [Error code = <native>]".
std::string system_error_text(std::int64_t native_code);

// Windows error code -> portable code, -1 when there is none.
std::int32_t translate_win32_error(std::uint32_t win32_code);
// errno value -> portable code, -1 when there is none.
std::int32_t translate_errno(int errno_value);

// Throws SystemError for the current errno: context = location + text +
// system_error_text(errno).
[[noreturn]] void throw_system_error(const std::string& location, const std::string& text);
[[noreturn]] void throw_system_error(const std::string& location, const std::string& text,
                                     int errno_value);

}  // namespace vesk
