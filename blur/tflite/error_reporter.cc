/*
 * Turns printf-style calls into one virtual call: the variadic Report packs its arguments into a
 * va_list, so a reporter implements only that overload.
 */
#include "blur/tflite/error_reporter.h"

#include <cstdio>

namespace tflite {

int ErrorReporter::Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Report(format, args);
  va_end(args);
  return n;
}

int StderrReporter::Report(const char* format, va_list args) {
  const int n = std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  // The count leaves out the added newline.
  return n;
}

ErrorReporter* DefaultErrorReporter() {
  static StderrReporter reporter;  // stateless: safe to use during exit too
  return &reporter;
}

}  // namespace tflite
