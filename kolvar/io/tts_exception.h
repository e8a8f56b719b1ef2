#pragma once

#include <exception>
#include <string>

namespace tts {

// The synthesis engine's error: every failure message inside the engine is
// thrown as this type, except where a caller needs a standard kind.
class TTSException : public std::exception {
 public:
  explicit TTSException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace tts
