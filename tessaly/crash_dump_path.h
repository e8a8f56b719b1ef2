#pragma once
// Where a crash dump goes: <dump directory>/<executable>_<pid>_<component>.mdmp,
// the directory made absolute against the current one (empty: the current
// one), executable and component without directory and extension. The
// parts are worked out ahead of any crash, so the crash path only joins them.

#include <cstddef>
#include <string>

namespace tessaly {

struct CrashDumpPathParts {
  std::string directory;  // absolute; empty when it cannot be made so
  std::string prefix;     // directory + "/" + executable + "_"
  std::string suffix;     // "_" + component
};

// From HostState's dumpPath and componentPath and this process's program.
CrashDumpPathParts MakeCrashDumpPathParts();
// The file name part of a path without its extension ("/a/calc.so" -> "calc").
std::string FileStem(const std::string& path);
// How many of the `length` bytes of a dump name to keep so that the name and
// `tail` more bytes fit one file name (NAME_MAX bytes), cut at the end and
// never inside a UTF-8 sequence. Async-signal-safe.
std::size_t DumpNameLength(const char* name, std::size_t length, std::size_t tail);

}  // namespace tessaly
