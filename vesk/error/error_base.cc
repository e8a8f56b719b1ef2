/*
 * Builds and takes apart the texts carried by the library's exceptions. A message given at
 * construction is kept as it is, while a missing one is filled in on the first call of what().
 * location_prefix writes the source position that message_without_location later cuts off, so the
 * two have to agree on the format.
 */
#include "vesk/error/error_base.h"

#include <cstring>

#include "vesk/error/system_error_map.h"

namespace vesk {

ErrorBase::~ErrorBase() = default;
SystemError::~SystemError() = default;
UnreachableError::~UnreachableError() = default;
NotSupported::~NotSupported() = default;
BufferError::~BufferError() = default;

const char* ErrorBase::what() const noexcept {
  if (message_.empty()) {
    try {
      // Done here and not in the constructor, where the virtual call would not yet reach a derived
      // class's text.
      message_ = default_message();
    } catch (...) {
      // Storing the text may fail to allocate; the literal itself can still be returned.
      return default_message();
    }
  }
  return message_.c_str();
}

std::string ErrorBase::message_without_location() const {
  const std::string message = what();
  if (message.empty() || message[0] != '[') return message;
  const std::size_t close = message.find(']');
  if (close == std::string::npos) return message;
  // In "[x.cc:10]" the bracket is at 8, so start is 11 in a text of 9 characters; substr would
  // throw there, hence the size check.
  const std::size_t start = close + 3;  // past "]: "
  return start < message.size() ? message.substr(start) : std::string();
}

const char* ErrorBase::default_message() const noexcept { return "Generic VESK error"; }

SystemError::SystemError(std::int32_t code, std::int64_t native_code, const std::string& context)
    : ErrorBase(context + ". " + describe_error(code, native_code)),
      code_(code),
      native_code_(native_code) {}

const char* UnreachableError::default_message() const noexcept {
  return "VESK error: Unreachable code executed";
}
const char* NotSupported::default_message() const noexcept {
  return "Functionality not supported";
}
const char* BufferError::default_message() const noexcept { return "Buffer error"; }

std::string location_prefix(const char* file, int line) {
  // Only the path below the source root: stable across checkouts.
  const char* vesk = std::strstr(file, "vesk/");
  return "[" + std::string(vesk != nullptr ? vesk : file) + ":" + std::to_string(line) + "]: ";
}

}  // namespace vesk
