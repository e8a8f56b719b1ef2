// Settings read with the range a processor can use: both bounds taken,
// anything past them refused with the key (or the configuration path) and
// the text as given.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/ranged_settings.h"
#include "config_test_support.h"

namespace sonaro {
namespace {

std::string ranged_answer(const std::function<std::string()>& get) {
  try {
    return get();
  } catch (const runtime_exception& e) {
    return e.what();
  }
}

TEST(RangedSettings, BoundsAreTakenAndValuesPastThemRefusedByName) {
  auto config = config_from(R"({"p": {"fade": "1.5", "count": "0"}})");
  const auto fade = [&](const std::unordered_map<std::string, std::string>& args) {
    return ranged_answer([&] { return std::to_string(get_arg_float_in(*config, "p/fade", args, 1.0f, kUnitRange)); });
  };
  const auto count = [&](const std::unordered_map<std::string, std::string>& args) {
    return ranged_answer([&] { return std::to_string(get_arg_int_in(*config, "p/count", args, 1, kCountRange)); });
  };
  const std::string unit = ", what this processor can use";
  EXPECT_EQ(fade({{"fade", "0"}}), "0.000000");
  EXPECT_EQ(fade({{"fade", "1"}}), "1.000000");
  EXPECT_EQ(fade({{"fade", "-0.0001"}}), "\"fade\": \"-0.0001\" is outside 0 .. 1" + unit);
  EXPECT_EQ(fade({{"fade", "9223372036854775808"}}), "\"fade\": \"9223372036854775808\" is outside 0 .. 1" + unit);
  // The configuration's value is named by its path.
  EXPECT_EQ(fade({}), "\"p/fade\": \"1.5\" is outside 0 .. 1" + unit);
  EXPECT_EQ(count({{"count", "2147483647"}}), "2147483647");
  EXPECT_EQ(count({{"count", "-3"}}), "\"count\": \"-3\" is outside 1 .. 2147483647" + unit);
  EXPECT_EQ(count({}), "\"p/count\": \"0\" is outside 1 .. 2147483647" + unit);
  EXPECT_EQ(ranged_answer([&] {
              return std::to_string(get_arg_float_in(*config, "p/pen", {{"pen", "-10000.5"}}, 0.0f, kScoreRange));
            }),
            "\"pen\": \"-10000.5\" is outside -10000 .. 10000" + unit);
}

}  // namespace
}  // namespace sonaro
