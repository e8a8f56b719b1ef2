#pragma once
// The launcher: keeps the platform runtime up, builds a process context on
// the calling (main) thread, and hands the program's command line, marked
// with the mode switch, to the platform's server application. Everything
// it builds is torn down in reverse order before it returns.

#include <vector>

namespace dorrin {

// True when `argument` is "/" or "-" followed by exactly "dorrin" in any
// mix of letter case.
bool is_mode_switch(const char* argument);

// The argument vector the server receives: every argument unchanged and
// in order (the program name included), then "-dorrin" unless one of them
// already is the mode switch, then a null entry. The texts are the
// caller's (and one literal).
std::vector<const char*> server_arguments(int argc, const char* const* argv);

// True for the one argument "--help" or "-h": the platform's server never
// sees it, so a user asking how to call the program is not handed to it.
bool is_help_request(int argc, const char* const* argv);

// What `dorrin --help` prints.
const char* usage_text();

// The program: answers the platform process's exit code once the server
// has finished, or 1 when the platform offers no server application (or
// it fails by throwing). Runs on the main thread, once at a time.
int run(int argc, const char* const* argv);

}  // namespace dorrin
