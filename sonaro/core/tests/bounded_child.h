#pragma once
// Runs a piece of a test in a forked child held to a time bound (an alarm)
// and a memory bound (the growth of its resident size over what it shared
// with the test at the fork), so that a value a table accepts but that costs
// gigabytes or minutes fails the test instead of the machine. No exec: the
// child is the test process itself, set up as it was. Not for the
// ThreadSanitizer build, which cannot start a thread in a forked child.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

namespace sonaro::testing {

struct child_bounds_t {
  unsigned seconds = 10;
  long rss_growth_kb = 512L * 1024;
};

// What the child's body answers is its exit status; these are the child's
// own.
inline constexpr int kChildOverMemory = 125;

struct child_outcome_t {
  bool exited = false;
  int status = 0;  // the exit status, or the signal that ended the child
  long rss_growth_kb = 0;
  double seconds = 0.0;
};

// The resident size of this process in kB (0 when /proc cannot tell).
inline long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The sanitizers reserve terabytes of address space, so the bound is on
// resident memory; a watcher ends the child as soon as it grows past it,
// before the machine feels it.
inline child_outcome_t run_in_bounded_child(const std::function<int()>& body, const child_bounds_t& bounds = {}) {
  std::fflush(stdout);
  std::fflush(stderr);
  const long shared_kb = resident_kb();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    alarm(bounds.seconds);
    std::thread([shared_kb, limit = bounds.rss_growth_kb] {
      for (;;) {
        if (resident_kb() - shared_kb > limit) _exit(kChildOverMemory);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }).detach();
    const int status = body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  child_outcome_t outcome;
  if (wait4(pid, &status, 0, &usage) != pid) return outcome;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.rss_growth_kb = usage.ru_maxrss - shared_kb;
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return outcome;
}

// Empty when the child exited with one of `accepted` statuses within both
// bounds; else what went wrong, for a test's message.
inline std::string bounded_child_fault(const child_outcome_t& outcome, std::initializer_list<int> accepted,
                                       const child_bounds_t& bounds = {}) {
  if (!outcome.exited) {
    if (outcome.status == SIGALRM) return "ran past " + std::to_string(bounds.seconds) + " s";
    return "killed by signal " + std::to_string(outcome.status);
  }
  if (outcome.status == kChildOverMemory || outcome.rss_growth_kb > bounds.rss_growth_kb)
    return "grew past " + std::to_string(bounds.rss_growth_kb / 1024) + " MB";
  if (outcome.seconds > bounds.seconds) return "ran past " + std::to_string(bounds.seconds) + " s";
  for (int status : accepted)
    if (outcome.status == status) return "";
  return "exited with status " + std::to_string(outcome.status);
}

}  // namespace sonaro::testing
