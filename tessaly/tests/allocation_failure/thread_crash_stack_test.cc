// An add-in's thread sets up its crash stack first thing, when the heap may
// already be short: each of the first allocations from there is made to fail
// in turn, in a child of its own, and the thread must go on (with its stack
// or without), never end the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "sonaro/core/tests/allocation_failure/allocation_failure.h"
#include "tessaly/crash_handler.h"

namespace tessaly {
namespace {

using sonaro::testing::fail_allocation;
using sonaro::testing::failed_allocations;

constexpr std::uint64_t kPoints = 4;

// 0 when the thread ran to its end; 2 when, besides, no allocation was
// failed (the install asked for fewer than nth).
int InstallOnAThread(std::uint64_t nth) {
  bool installed = false;
  const std::uint64_t failed = failed_allocations();
  std::thread([nth, &installed] {
    fail_allocation(nth);
    InstallThreadCrashStack();
    fail_allocation(0);
    stack_t current{};
    installed = ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
  }).join();
  if (!installed) return 1;
  return failed_allocations() == failed ? 2 : 0;
}

TEST(ThreadCrashStackAllocationFailure, AShortHeapNeverEndsTheThreadsProcess) {
  for (std::uint64_t nth = 1; nth <= kPoints; ++nth) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(InstallOnAThread(nth));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const int outcome = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(outcome == 0 || outcome == 2) << "point " << nth << ": status " << status;
  }
}

std::size_t MappingCount() {
  std::ifstream maps("/proc/self/maps");
  std::size_t count = 0;
  for (std::string line; std::getline(maps, line);) ++count;
  return count;
}

// Released by the thread's end, not by a destructor of its own.
TEST(ThreadCrashStack, EachThreadsStackGoesWithTheThread) {
  constexpr int kThreads = 64;
  std::thread([] { InstallThreadCrashStack(); }).join();  // the key and the thread machinery set up
  const std::size_t before = MappingCount();
  for (int i = 0; i < kThreads; ++i) std::thread([] { InstallThreadCrashStack(); }).join();
  EXPECT_LT(MappingCount(), before + kThreads / 8);
}

}  // namespace
}  // namespace tessaly
