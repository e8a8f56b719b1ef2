#pragma once
// The check of a program's standard output (or any stream it reports on):
// results that did not reach it are a failure of the program.

#include <ostream>
#include <string>

namespace files {

// Flushes `out`; when it has failed at any point, the one line to report,
// "cannot write <what>: <reason>", else empty.
std::string stream_failure(std::ostream& out, const std::string& what);

}  // namespace files
