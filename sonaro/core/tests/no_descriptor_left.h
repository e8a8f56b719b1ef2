#pragma once
// For a child process of a test: no file descriptor can be opened after
// this, as when a long-running process has used them all up.

#include <sys/resource.h>
#include <unistd.h>

namespace sonaro::testing {

inline void leave_no_descriptor() {
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace sonaro::testing
