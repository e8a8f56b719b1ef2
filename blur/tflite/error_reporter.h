// Where the interpreter and its kernels send failure messages.
#pragma once

#include <cstdarg>

namespace tflite {

class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual int Report(const char* format, va_list args) = 0;
  int Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Writes each message as one line to standard error.
class StderrReporter : public ErrorReporter {
 public:
  int Report(const char* format, va_list args) override;
};

// A process-wide StderrReporter; never null.
ErrorReporter* DefaultErrorReporter();

}  // namespace tflite
