// The cryptography under encrypted members starts on the first archive a
// process opens. An allocation failing while it starts must fail that open
// with an error and never leave it half-started for a later open to crash on.
// Each point runs in a fresh child: the start happens once per process.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "sonaro/core/tests/allocation_failure/allocation_failure.h"
#include "sonaro/core/tests/allocation_failure/bundled_config_read.h"

namespace sonaro {
namespace {

using sonaro::testing::allocations_asked;
using sonaro::testing::fail_allocation;
using sonaro::testing::read_bundled_config;

// In a fresh child: makes allocation `nth` of the first open fail, then opens
// again without a fault. Exit 0 when the second open reads or is refused with
// an error, 1 when it answers nothing; a crash ends the child by signal.
// `nth` 0 makes nothing fail and writes the first open's allocation count.
int run_child(std::uint64_t nth, int count_pipe) {
  const std::uint64_t start = allocations_asked();
  fail_allocation(nth);
  try {
    read_bundled_config();
  } catch (const std::exception&) {
  }
  fail_allocation(0);
  if (nth == 0) {
    const std::uint64_t asked = allocations_asked() - start;
    return write(count_pipe, &asked, sizeof asked) == sizeof asked ? 0 : 1;
  }
  try {
    return read_bundled_config() ? 0 : 1;
  } catch (const std::exception&) {
    return 0;
  }
}

// The child's wait status.
int in_child(std::uint64_t nth, int count_pipe) {
  const pid_t pid = fork();
  if (pid == 0) _exit(run_child(nth, count_pipe));
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(ArchiveCryptoStart, AnAllocationFailingAsTheFirstArchiveOpensNeverCrashesALaterOpen) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(in_child(0, pipe_ends[1]), 0);
  std::uint64_t points = 0;
  ASSERT_EQ(read(pipe_ends[0], &points, sizeof points), static_cast<ssize_t>(sizeof points));
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  ASSERT_GT(points, 0u);
  // The start comes first: every one of its points, then a sample of the key
  // derivation's thousands of like allocations.
  constexpr std::uint64_t kEveryPoint = 400;
  constexpr std::uint64_t kStride = 97;
  int faults = 0;
  for (std::uint64_t nth = 1; nth <= points && faults < 5; nth += nth < kEveryPoint ? 1 : kStride) {
    const int status = in_child(nth, -1);
    const bool sound = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(sound) << "allocation " << nth << " of " << points << ": "
                       << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                               : "exit " + std::to_string(WEXITSTATUS(status)));
    if (!sound) ++faults;
  }
}

}  // namespace
}  // namespace sonaro
