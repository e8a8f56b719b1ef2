/*
 * Works out the fixed parts of a crash dump's path from the host state: an absolute directory, a
 * prefix with the program's name and a suffix with the component's. DumpNameLength separately
 * trims a name to what one file name may hold.
 */
#include "tessaly/crash_dump_path.h"

#include <limits.h>
#include <unistd.h>

#include "tessaly/host_state.h"

namespace tessaly {

namespace {

std::string programPath() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Relative paths against the current directory; empty when that is unknown.
std::string absoluteDirectory(const std::string& dir) {
  if (!dir.empty() && dir.front() == '/') return dir;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return std::string();
  std::string out = cwd;
  if (!dir.empty() && dir != ".") out += "/" + dir;
  return out;
}

}  // namespace

std::string FileStem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A leading dot is kept: .hidden stays whole, while libfoo.so.1 becomes libfoo.so.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::size_t DumpNameLength(const char* name, std::size_t length, std::size_t tail) {
  // A long component name would otherwise make the file name too long to
  // create, and the dump would be lost.
  const std::size_t room = tail < NAME_MAX ? NAME_MAX - tail : 0;
  if (length <= room) return length;
  // name[keep] is the first byte cut off; while it is a UTF-8 continuation byte the cut moves
  // back, so no character is split.
  std::size_t keep = room;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return keep;
}

CrashDumpPathParts MakeCrashDumpPathParts() {
  CrashDumpPathParts parts;
  parts.directory = absoluteDirectory(host_state().dumpPath);
  while (parts.directory.size() > 1 && parts.directory.back() == '/') parts.directory.pop_back();
  // Reached when a relative path meets an unknown current directory; prefix and suffix are then
  // left unset.
  if (parts.directory.empty()) return parts;
  parts.prefix = (parts.directory == "/" ? "" : parts.directory) + "/" + FileStem(programPath()) + "_";
  parts.suffix = "_" + FileStem(host_state().componentPath);
  return parts;
}

}  // namespace tessaly
