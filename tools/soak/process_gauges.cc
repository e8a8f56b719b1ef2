#include "tools/soak/process_gauges.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#if defined(SONARO_SANITIZED)
// The sanitizer runtimes provide it; g++ installs no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {

namespace {

// Entries of a /proc directory but "." and "..".
std::size_t count_entries(const char* path) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) throw std::runtime_error(std::string("cannot list ") + path);
  std::size_t n = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ++n;
  }
  ::closedir(dir);
  return n;
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) throw std::runtime_error("cannot read /proc/self/statm");
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t heap_bytes() {
#if defined(SONARO_SANITIZED)
  // The sanitizers replace malloc: glibc's arena statistics would stay empty.
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

std::string megabytes(std::size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

ProcessGauges read_process_gauges() {
  ProcessGauges g;
  g.resident_bytes = resident_bytes();
  g.heap_bytes = heap_bytes();
  // The directory stream reading /proc/self/fd is itself one of the entries.
  g.open_fds = count_entries("/proc/self/fd") - 1;
  g.threads = count_entries("/proc/self/task");
  return g;
}

std::string to_string(const ProcessGauges& g) {
  return "rss " + megabytes(g.resident_bytes) + ", heap " + megabytes(g.heap_bytes) + ", " +
         std::to_string(g.open_fds) + " fds, " + std::to_string(g.threads) + " threads";
}

}  // namespace soak
