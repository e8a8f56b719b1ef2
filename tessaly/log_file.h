#pragma once
// A text log of raw lines. Opened without following a symbolic link at the
// path and readable by its owner only: the logs hold whole messages. A line
// that cannot be written is said once on standard error, and no later line
// is written after the gap.

#include <string>
#include <string_view>

#include "platform/files/checked_file.h"

namespace tessaly {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Truncates or creates the file; false (and closed) when it cannot.
  bool open(const std::string& path);
  void close();
  bool is_open() const { return file_.is_open(); }
  bool good() const { return file_.ok(); }
  // Appends the text and a line end, flushed at once so that nothing is lost
  // when the process ends abruptly.
  void line(std::string_view text);

 private:
  void said();

  files::checked_file file_;
  bool told_ = false;
};

}  // namespace tessaly
