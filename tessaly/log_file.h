#pragma once
// A text log of raw lines. Opened without following a symbolic link at the
// path and readable by its owner only: the logs hold whole messages.

#include <cstdio>
#include <string>
#include <string_view>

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
  bool is_open() const { return file_ != nullptr; }
  bool good() const { return file_ != nullptr && std::ferror(file_) == 0; }
  // Appends the text and a line end, flushed at once so that nothing is lost
  // when the process ends abruptly.
  void line(std::string_view text);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace tessaly
