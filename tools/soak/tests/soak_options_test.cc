#include "tools/soak/soak_options.h"

#include <gtest/gtest.h>

namespace {

using soak::parse_soak_options;
using Args = std::vector<std::string>;

TEST(SoakOptions, DefaultsOfTheProgramAndEveryOption) {
  const soak::SoakOptions defaults{.units = 100000, .every = 10000, .warm_up = 10000, .parallel = 1,
                                   .one_at_a_time = true, .in_parallel = true};
  const soak::SoakOptions kept = parse_soak_options({}, defaults);
  EXPECT_EQ(kept.units, 100000u);
  EXPECT_EQ(kept.every, 10000u);
  EXPECT_EQ(kept.parallel, 1);

  const soak::SoakOptions all = parse_soak_options(
      {"--units", "300", "--every", "50", "--warm-up", "100", "--parallel", "4", "--phase", "parallel"}, defaults);
  EXPECT_EQ(all.units, 300u);
  EXPECT_EQ(all.every, 50u);
  EXPECT_EQ(all.warm_up, 100u);
  EXPECT_EQ(all.parallel, 4);
  EXPECT_FALSE(all.one_at_a_time);
  EXPECT_TRUE(all.in_parallel);
  const soak::SoakOptions one = parse_soak_options({"--phase", "one"}, defaults);
  EXPECT_TRUE(one.one_at_a_time);
  EXPECT_FALSE(one.in_parallel);
}

TEST(SoakOptions, RefusesWhatCannotRun) {
  const std::pair<Args, const char*> cases[] = {
      {{"--units", "0"}, "--units needs a positive whole number, not '0'"},
      {{"--every", "1k"}, "--every needs a positive whole number, not '1k'"},
      {{"--parallel", "-2"}, "--parallel needs a positive whole number, not '-2'"},
      {{"--phase", "two"}, "--phase needs one, parallel or both, not 'two'"},
      {{"--fast", "1"}, "unknown option --fast"},
      {{"--units"}, "unknown option or missing value: --units"},
  };
  for (const auto& [args, message] : cases) {
    try {
      parse_soak_options(args, {});
      ADD_FAILURE() << message << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
