// A host thread sets up its own state (its crash stack, the UTF conversion's
// converter) when the heap may already be short: each of the first
// allocations from there is made to fail in turn, in a child of its own, and
// the step must succeed or throw std::bad_alloc, never end the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "sonaro/core/tests/allocation_failure/allocation_failure.h"
#include "tessaly/crash_handler.h"
#include "vesk/utf/utf8_to_utf16_converter.h"

namespace tessaly {
namespace {

using sonaro::testing::fail_allocation;

constexpr std::uint64_t kPoints = 6;

struct FirstStep {
  const char* name;
  void (*run)();
};

// Every piece of per-thread state a host thread sets up on its first use.
constexpr FirstStep kFirstSteps[] = {
    {"the crash stack", [] { InstallThreadCrashStack(); }},
    {"the UTF conversion", [] { (void)vesk::utf8_to_utf16("Sc\xc3\xa4nner"); }},
};

// 0 when the step, on a fresh thread, ended (done or std::bad_alloc) and the
// thread with it.
int FirstStepOnAThread(const FirstStep& step, std::uint64_t nth) {
  std::thread([&step, nth] {
    fail_allocation(nth);
    try {
      step.run();
    } catch (const std::bad_alloc&) {
    }
    fail_allocation(0);
  }).join();
  return 0;
}

TEST(ThreadStateAllocationFailure, AShortHeapNeverEndsTheProcessOfAThreadSettingUp) {
  for (const FirstStep& step : kFirstSteps) {
    for (std::uint64_t nth = 1; nth <= kPoints; ++nth) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(FirstStepOnAThread(step, nth));
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << step.name << ", point " << nth << ": status " << status;
    }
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
