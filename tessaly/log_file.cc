#include "tessaly/log_file.h"

#include <fcntl.h>

#include <cstdio>

namespace tessaly {

bool LogFile::open(const std::string& path) {
  close();
  told_ = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  file_.adopt(fd, path);
  return true;
}

void LogFile::close() {
  if (file_.is_open() && !file_.commit()) said();
  file_ = files::checked_file();
}

void LogFile::said() {
  if (told_) return;
  told_ = true;
  std::fprintf(stderr, "tessaly: the log file stops here: %s\n", file_.failure().c_str());
}

void LogFile::line(std::string_view text) {
  if (!file_.is_open()) return;
  // Flushed at once so that nothing is lost when the process ends abruptly.
  if (!file_.write(text) || !file_.write("\n") || !file_.flush()) said();
}

}  // namespace tessaly
