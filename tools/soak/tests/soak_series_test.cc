/*
 * Tests the soak's measuring chain from the bottom up: the gauges read from the live process, the
 * judgement of a series of such readings against its baseline, and the block runner that takes a
 * reading after each block. The gauge test causes real changes in its own process, while the
 * series tests feed in made-up readings so that the percentages come out exact. The runner is
 * tried with one thread and with four.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "tools/soak/process_gauges.h"
#include "tools/soak/soak_blocks.h"
#include "tools/soak/soak_series.h"

namespace {

using soak::Checkpoint;
using soak::ProcessGauges;
using soak::SoakSeries;

constexpr std::size_t kMB = 1024 * 1024;

// Takes three readings, before, during and after holding one extra descriptor, one extra thread
// and a 64 MB block, and compares them with each other, since the absolute values depend on the
// process.
TEST(ProcessGauges, FollowDescriptorsThreadsAndMemory) {
  const ProcessGauges before = soak::read_process_gauges();
  EXPECT_GT(before.resident_bytes, 0u);
  EXPECT_GT(before.heap_bytes, 0u);
  EXPECT_GE(before.open_fds, 3u);  // standard input, output and error
  EXPECT_GE(before.threads, 1u);

  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // Keeps the extra thread alive until the second reading has been taken.
  std::atomic<bool> release{false};
  std::thread sleeper([&] {
    while (!release) std::this_thread::yield();
  });
  // Touched, so it is resident as well as allocated.
  auto block = std::make_unique<char[]>(64 * kMB);
  std::memset(block.get(), 1, 64 * kMB);
  const ProcessGauges during = soak::read_process_gauges();
  release = true;
  // Joined before the third reading, which must no longer count this thread.
  sleeper.join();
  ::close(fd);

  EXPECT_EQ(during.open_fds, before.open_fds + 1);
  EXPECT_EQ(during.threads, before.threads + 1);
  EXPECT_GE(during.heap_bytes, before.heap_bytes + 64 * kMB);
  // The lower bound leaves 4 MB of slack for other pages that leave memory meanwhile; the upper
  // one, twice the block, catches a gauge in the wrong unit.
  EXPECT_GE(during.resident_bytes, before.resident_bytes + 60 * kMB);
  EXPECT_LT(during.resident_bytes, before.resident_bytes + 128 * kMB);

  block.reset();
  const ProcessGauges after = soak::read_process_gauges();
  EXPECT_EQ(after.open_fds, before.open_fds);
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_LT(after.heap_bytes, during.heap_bytes - 60 * kMB);
}

// Gauges of a run that starts at 100 MB resident, 50 MB of heap, 10
// descriptors and 9 threads, and changes at one checkpoint.
SoakSeries series_with(std::size_t at_tasks, const ProcessGauges& changed) {
  SoakSeries s("run");
  const ProcessGauges base{100 * kMB, 50 * kMB, 10, 9};
  // Growth during the warm-up does not count.
  s.add({500, {20 * kMB, 10 * kMB, 30, 40}});
  // Only the checkpoint at at_tasks differs. With 3000, the readings at 1000, 2000 and 4000 equal
  // the base, so growth has to be noticed even though the last reading is back to normal.
  for (std::size_t tasks = 1000; tasks <= 4000; tasks += 1000) s.add({tasks, tasks == at_tasks ? changed : base});
  return s;
}

TEST(SoakSeries, GrowthPastTheLimitsAfterTheBaselineIsNamed) {
  // The first case sits exactly on the limit: 102 MB against 100 and 51 against 50 are both +2%,
  // and that still passes. Descriptors and threads have no such margin, so a single extra one is a
  // problem.
  const struct {
    const char* what;
    ProcessGauges changed;
    const char* problem;  // nullptr: flat
  } cases[] = {
      {"memory within 2%", {101 * kMB + kMB, 51 * kMB, 10, 9}, nullptr},
      {"less of everything", {90 * kMB, 40 * kMB, 8, 7}, nullptr},
      {"resident memory 3% over", {103 * kMB, 50 * kMB, 10, 9}, "run at 3000 tasks: resident memory +3.00% over the baseline"},
      {"heap 4% over", {100 * kMB, 52 * kMB, 10, 9}, "run at 3000 tasks: heap in use +4.00% over the baseline"},
      {"a descriptor more", {100 * kMB, 50 * kMB, 11, 9}, "run at 3000 tasks: 11 open descriptors, 10 at the baseline"},
      {"a thread more", {100 * kMB, 50 * kMB, 10, 10}, "run at 3000 tasks: 10 threads, 9 at the baseline"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> problems = series_with(3000, c.changed).growth_problems(1000);
    if (c.problem == nullptr) {
      EXPECT_TRUE(problems.empty()) << c.what << ": " << (problems.empty() ? "" : problems.front());
    } else {
      EXPECT_EQ(problems, std::vector<std::string>{c.problem}) << c.what;
    }
  }
}

TEST(SoakSeries, ResidentMemoryCanBeLeftUnjudged) {
  const SoakSeries s = series_with(2000, {150 * kMB, 60 * kMB, 10, 9});
  // Resident memory is up 50% here and heap 20% (60 MB against 50). With resident memory unjudged
  // only the heap is named; the default limits below report both.
  EXPECT_EQ(s.growth_problems(1000, {.memory_growth = 0.02, .judge_resident = false}),
            std::vector<std::string>{"run at 2000 tasks: heap in use +20.00% over the baseline"});
  EXPECT_EQ(s.growth_problems(1000).size(), 2u);
}

TEST(SoakSeries, WithoutABaselineAndALaterCheckpointNothingIsShown) {
  const ProcessGauges g{100 * kMB, 50 * kMB, 10, 9};
  SoakSeries only_baseline("run");
  only_baseline.add({1000, g});
  // Has readings on either side of 1000 but none at it: the baseline must match exactly, and the
  // nearest checkpoint is not taken instead.
  SoakSeries no_baseline("run");
  no_baseline.add({500, g});
  no_baseline.add({1500, g});
  for (const SoakSeries* s : {&only_baseline, &no_baseline}) {
    const auto problems = s->growth_problems(1000);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems.front(), "run: no checkpoint at 1000 tasks and after it to compare");
  }
}

TEST(SoakBlocks, EveryUnitRunsOnceAndTheGaugesAreReadAfterEachBlock) {
  for (int threads : {1, 4}) {
    std::mutex mutex;
    // 230 is no multiple of 50, so the last block has only 30 units and must still get its
    // checkpoint.
    std::vector<int> runs(230, 0);
    std::vector<std::size_t> order;
    SoakSeries series("blocks");
    std::ostringstream log;
    std::vector<std::size_t> done_at_settle;
    soak::run_in_blocks(runs.size(), 50, threads, [&](std::size_t i) {
      std::lock_guard lock(mutex);
      // A count per index, so that a unit run twice shows up as well as one left out.
      ++runs[i];
      order.push_back(i);
    }, series, log, [&] { done_at_settle.push_back(order.size()); });
    // The callback sees the number of units finished so far; these values show that it runs once
    // per block, after all units of that block.
    EXPECT_EQ(done_at_settle, (std::vector<std::size_t>{50, 100, 150, 200, 230})) << threads << " threads";
    EXPECT_EQ(runs, std::vector<int>(230, 1)) << threads << " threads";
    std::vector<std::size_t> at;
    for (const Checkpoint& c : series.points()) at.push_back(c.tasks);
    EXPECT_EQ(at, (std::vector<std::size_t>{50, 100, 150, 200, 230})) << threads << " threads";
    // No unit of a block runs before the previous block's checkpoint.
    for (std::size_t k = 1; k < order.size(); ++k) EXPECT_LT(order[k - 1] / 50, order[k] / 50 + 1);
    // Only a single thread fixes the order within a block.
    if (threads == 1) {
      for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k);
    }
    EXPECT_NE(log.str().find("blocks: 230 tasks: rss "), std::string::npos) << log.str();
  }
}

}  // namespace
