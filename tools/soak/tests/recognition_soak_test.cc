// The recognition soak in short: the bundled model over its test
// recordings, a few hundred tasks in each phase.

#include "tools/soak/recognition_soak.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

namespace {

const std::string kModelDir = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru";

std::vector<std::string> test_recordings() {
  std::vector<std::string> wavs;
  for (const auto& entry : std::filesystem::directory_iterator(kModelDir + "/test")) {
    if (entry.path().extension() == ".wav") wavs.push_back(entry.path().string());
  }
  std::sort(wavs.begin(), wavs.end());
  return wavs;
}

TEST(RecognitionSoak, HundredsOfTasksStayFlatAndGiveTheFirstRunsResults) {
  struct Phase {
    bool parallel;
    double memory_growth;
  };
  // In parallel the workers meet the recordings in ever new orders and the
  // heap still steps up by a few per cent for thousands of tasks before it
  // settles, far longer than this short form runs: that phase's heap is
  // judged loosely here (the full soak judges it at 2 %), its descriptors,
  // threads and results as strictly as the other phase's.
  const Phase phases[] = {{false, soak::build_flatness_limits().memory_growth}, {true, 0.10}};
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.parallel ? "4 at a time" : "one at a time");
    soak::RecognitionSoakConfig config;
    config.component = SORVIK1_LIBRARY_PATH;
    config.model = kModelDir + "/numbers.zarc";
    // Two recordings (prime to the seven endings): each meets every ending
    // within 14 tasks, so that every worker has seen each of them, and its
    // buffers have grown to what they need, within the short warm-up.
    config.recordings = test_recordings();
    ASSERT_GE(config.recordings.size(), 2u);
    config.recordings.resize(2);
    config.tasks = 140;
    config.checkpoint_every = 35;
    config.warm_up = 70;
    config.parallel = 4;
    config.one_at_a_time = !phase.parallel;
    config.in_parallel = phase.parallel;
    soak::SoakReport report;
    std::ostringstream log;
    soak::run_recognition_soak(config, report, log);
    std::cout << log.str();
    soak::FlatnessLimits limits = soak::build_flatness_limits();
    limits.memory_growth = phase.memory_growth;
    std::ostringstream verdict;
    const bool ok = report.print_verdict(config.warm_up, limits, verdict);
    std::cout << verdict.str();
    EXPECT_TRUE(ok) << verdict.str();
    // References, then the phase.
    EXPECT_EQ(report.units(), 3 * config.recordings.size() + config.tasks);
    // Five of the seven endings deliver results to compare.
    EXPECT_EQ(report.checked(), config.tasks * 5 / 7);
    EXPECT_EQ(report.series().size(), 1u);
  }
}

TEST(RecognitionSoak, ConfigsThatCannotShowFlatnessAreRefused) {
  const auto with = [](auto change) {
    soak::RecognitionSoakConfig c;
    c.component = "c.so";
    c.model = "m.zarc";
    c.recordings = {"a.wav"};
    change(c);
    return c.validate();
  };
  EXPECT_EQ(with([](auto&) {}), "");
  EXPECT_EQ(with([](auto& c) { c.recordings.clear(); }), "recordings is empty");
  EXPECT_EQ(with([](auto& c) { c.tasks = 5500; }),
            "tasks 5500 leave no checkpoint after the warm-up of 5000");
  // A warm-up whose sum with the interval wraps around.
  EXPECT_EQ(with([](auto& c) { c.checkpoint_every = 16; c.warm_up = SIZE_MAX - 15; }),
            "tasks 20000 leave no checkpoint after the warm-up of 18446744073709551600");
  EXPECT_EQ(with([](auto& c) { c.warm_up = 1500; c.tasks = 5000; }),
            "warm_up 1500 is not a positive multiple of checkpoint_every");
  EXPECT_EQ(with([](auto& c) { c.parallel = 0; }), "parallel 0 is not within 1..256");
  EXPECT_EQ(with([](auto& c) { c.one_at_a_time = c.in_parallel = false; }), "neither phase runs");
  soak::SoakReport report;
  std::ostringstream log;
  soak::RecognitionSoakConfig empty;
  EXPECT_THROW(soak::run_recognition_soak(empty, report, log), std::invalid_argument);
}

}  // namespace
