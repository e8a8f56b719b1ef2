// The blur soak in short: frames of two sizes in turn.

#include "tools/soak/blur_soak.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

TEST(BlurSoak, FramesOfTwoSizesInTurnStayFlatAndGiveTheFirstResults) {
  soak::BlurSoakConfig config;
  // Each frame runs the whole network: a few dozen under the sanitizers.
  config.frames = 90;
  config.checkpoint_every = 30;
  config.warm_up = 30;
  soak::SoakReport report;
  std::ostringstream log;
  soak::run_blur_soak(config, report, log);
  std::cout << log.str();
  std::ostringstream verdict;
  EXPECT_TRUE(report.print_verdict(config.warm_up, soak::build_flatness_limits(), verdict)) << verdict.str();
  std::cout << verdict.str();
  EXPECT_EQ(report.units(), 2 + config.frames);
  EXPECT_EQ(report.checked(), config.frames);
}

TEST(BlurSoak, ConfigsThatCannotRunAreRefused) {
  const std::pair<soak::BlurSoakConfig, const char*> cases[] = {
      {{.width_a = 0}, "frame side 0 is not within 1..4096"},
      {{.width_b = 320, .height_b = 240}, "the two frame sizes are the same"},
      {{.frames = 15000}, "frames 15000 leave no checkpoint after the warm-up of 10000"},
      {{.warm_up = 15000}, "warm_up 15000 is not a positive multiple of checkpoint_every"},
      // A warm-up whose sum with the interval wraps around.
      {{.checkpoint_every = 16, .warm_up = SIZE_MAX - 15},
       "frames 100000 leave no checkpoint after the warm-up of 18446744073709551600"},
  };
  for (const auto& [config, message] : cases) EXPECT_EQ(config.validate(), message);
}

}  // namespace
