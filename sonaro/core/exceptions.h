#pragma once
// The engine's three exception kinds. Each holds one message text.
// Engine operations map them to status codes: incorrect_use -> 12,
// runtime -> 5; anything else, model_not_found included, is logged as a
// runtime error and answered with 5 (see the engine interface).

#include <exception>
#include <string>
#include <utility>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class engine_exception_base : public std::exception {
 public:
  engine_exception_base() = default;
  explicit engine_exception_base(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Bad configuration or bad use of the engine by its caller.
class incorrect_use_exception : public engine_exception_base {
 public:
  explicit incorrect_use_exception(std::string message) : engine_exception_base(std::move(message)) {}
};

// A failure while running (bad numbers in a file, a failed computation).
class runtime_exception : public engine_exception_base {
 public:
  explicit runtime_exception(std::string message) : engine_exception_base(std::move(message)) {}
};

// A model file or resource that is missing; may carry an empty message.
// The legacy generation's text is one fixed line for every cause: the ERROR
// lines logged before the throw tell which file was missing.
class model_not_found_exception : public engine_exception_base {
 public:
  model_not_found_exception() = default;
  explicit model_not_found_exception(std::string message) : engine_exception_base(std::move(message)) {}
#if SONARO_LEGACY
  const char* what() const noexcept override { return "Vantor. Model not found."; }
#endif
};

SONARO_PROFILE_END
}  // namespace sonaro
