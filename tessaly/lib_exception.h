#pragma once
// The host's library errors: a text and a number that error replies carry.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tessaly {

class lib_exception : public std::runtime_error {
 public:
  lib_exception(const std::string& text, std::int32_t code)
      : std::runtime_error(text), code_(code) {}
  std::int32_t code() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

// A request lacks a key or holds one of the wrong kind.
class invalid_args : public lib_exception {
 public:
  invalid_args() : lib_exception("Invalid arguments", 1) {}
};

// A value does not fit the add-in's value record.
class conversion_error : public lib_exception {
 public:
  conversion_error() : lib_exception("Invalid arguments", 1) {}
};

}  // namespace tessaly
