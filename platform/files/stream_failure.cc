#include "platform/files/stream_failure.h"

#include <cerrno>
#include <cstring>

namespace files {

std::string stream_failure(std::ostream& out, const std::string& what) {
  // A stream that failed before keeps the errno of that write, if nothing
  // has changed it since.
  if (!out.fail()) errno = 0;
  out.flush();
  if (!out.fail()) return {};
  const int error = errno;
  return "cannot write " + what + ": " + (error != 0 ? std::strerror(error) : "the write failed");
}

}  // namespace files
