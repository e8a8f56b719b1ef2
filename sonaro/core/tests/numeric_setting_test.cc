// Declared numeric settings: what each kind takes, the refusal of anything
// else by name with its range, a long value cut to its start and length, and
// numbers with an exponent in a configuration file named as written.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/quoted_value.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "config_test_support.h"

namespace sonaro {
namespace {

constexpr numeric_setting_t kTable[] = {int_setting("stride", 1, 1024), real_setting("win", 0.0, 60.0)};

std::string answer(const std::function<double()>& get) {
  try {
    return std::to_string(get());
  } catch (const runtime_exception& e) {
    return e.what();
  }
}

TEST(NumericSetting, EachKindTakesItsRangeAndRefusesTheRestByName) {
  const std::string unit = ", what this processor can use";
  const struct {
    const char* key;
    std::string text;
    std::string expected;
  } cases[] = {
      {"stride", "1", "1.000000"},
      {"stride", " +1024 ", "1024.000000"},
      {"stride", "0", "\"p/stride\": \"0\" is outside 1 .. 1024" + unit},
      {"stride", "-1", "\"p/stride\": \"-1\" is outside 1 .. 1024" + unit},
      {"stride", "1025", "\"p/stride\": \"1025\" is outside 1 .. 1024" + unit},
      {"stride", "2147483648", "\"p/stride\": \"2147483648\" is outside 1 .. 1024" + unit},
      {"stride", "9223372036854775808", "\"p/stride\": \"9223372036854775808\" is outside 1 .. 1024" + unit},
      {"stride", "3.5", "\"p/stride\": \"3.5\" is not an integer in 1 .. 1024"},
      {"stride", "1e3", "\"p/stride\": \"1e3\" is not an integer in 1 .. 1024"},
      {"win", "60", "60.000000"},
      {"win", "0", "0.000000"},
      {"win", "60.01", "\"p/win\": \"60.01\" is outside 0 .. 60" + unit},
      {"win", "-0.001", "\"p/win\": \"-0.001\" is outside 0 .. 60" + unit},
      {"win", "1e30", "\"p/win\": \"1e30\" is not a decimal number (digits with an optional point, no exponent); "
                      "the range is 0 .. 60"},
      {"win", "0." + std::string(40, '9'),
       "\"p/win\": \"0." + std::string(40, '9') +
           "\" is not a finite number: 40 digits after the point, more than the 38 a float setting can take; the "
           "range is 0 .. 60"},
  };
  for (const auto& c : cases) {
    const auto config = config_from(R"({"p": {")" + std::string(c.key) + R"(": ")" + c.text + R"("}})");
    const std::string path = std::string("p/") + c.key;
    EXPECT_EQ(answer([&] {
                return c.key == std::string("stride") ? read_int_setting(*config, kTable, path, 7)
                                                      : read_float_setting(*config, kTable, path, 7.0f);
              }),
              c.expected)
        << c.key << " " << c.text;
  }
}

TEST(NumericSetting, AbsentKeyGivesTheFallbackAndAnUndeclaredOneIsAProgrammingError) {
  const auto config = config_from(R"({"p": {"other": "5"}})");
  EXPECT_EQ(read_int_setting(*config, kTable, "p/stride", 7), 7);
  // A request argument of the key wins and is checked the same way.
  EXPECT_EQ(read_arg_int_setting(*config, kTable, "p/stride", {{"stride", "9"}}, 7), 9);
  EXPECT_EQ(answer([&] { return read_arg_int_setting(*config, kTable, "p/stride", {{"stride", "0"}}, 7); }),
            "\"stride\": \"0\" is outside 1 .. 1024, what this processor can use");
  EXPECT_THROW(read_int_setting(*config, kTable, "p/other", 1), incorrect_use_exception);
  // A key declared as a real is not read as an int.
  EXPECT_THROW(read_int_setting(*config, kTable, "p/win", 1), incorrect_use_exception);
}

constexpr numeric_setting_t kPairs[] = {int_pair_setting("pitch", 0, 96000), real_pair_setting("band", 0, 96000),
                                        real_pair_setting("warp", 0.5, 2.0), int_setting("len", 1, 65536)};

// Reads "p/<key>" = `text` by the key's reader: a pair as "first second".
std::string read_in_pairs(const std::string& key, const std::string& text) {
  const auto config = config_from(R"({"p": {")" + key + R"(": ")" + text + R"("}})");
  const std::string path = "p/" + key;
  const auto shown = [](auto pair) { return std::to_string(pair.first) + " " + std::to_string(pair.second); };
  try {
    if (key == "pitch") return shown(read_int_pair_setting(*config, kPairs, path, {1, 2}));
    if (key == "band") return shown(read_float_pair_setting(*config, kPairs, path, {1.0f, 2.0f}));
    if (key == "warp") return shown(read_float_pair_setting_off_at(*config, kPairs, path, 0.0f));
    return std::to_string(read_stoi_int_setting(*config, kPairs, path, 15));
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Two pieces set a pair, any other count keeps the fallback; each element is
// held to the range and named as written. A text std::stoi cannot start on
// keeps its fixed message; whatever it would cut short is refused.
TEST(NumericSetting, PairsAndStoiReadIntegersTakeTheirRangeAndRefuseTheRestByName) {
  const std::string unit = ", what this processor can use";
  const struct {
    const char* key;
    const char* text;
    std::string expected;
  } cases[] = {
      {"pitch", "[50,400]", "50 400"},
      {"pitch", "[60]", "1 2"},
      {"pitch", "1,2,3", "1 2"},
      {"pitch", ",[7,,]8,", "7 8"},
      {"pitch", "[0, 96000]", "0 96000"},
      {"pitch", "[a,3]", "invalid stoi argument"},
      {"pitch", "[60,]", "invalid stoi argument"},
      {"pitch", "[1,3000000000]", "\"p/pitch\": \"3000000000\" is outside 0 .. 96000" + unit},
      {"pitch", "[60,96001]", "\"p/pitch\": \"96001\" is outside 0 .. 96000" + unit},
      {"pitch", "[-1,400]", "\"p/pitch\": \"-1\" is outside 0 .. 96000" + unit},
      {"pitch", "[3.5,400]", "\"p/pitch\": \"3.5\" is not an integer in 0 .. 96000"},
      {"pitch", "[60,400abc]", "\"p/pitch\": \"400abc\" is not an integer in 0 .. 96000"},
      {"band", "[100.5, 4000]", "100.500000 4000.000000"},
      {"band", "[1,2,3]", "1.000000 2.000000"},
      {"band", "[1e3,2]", "Cannot convert string to float: val - '1e3'"},
      {"band", "[20,1000000]", "\"p/band\": \"1000000\" is outside 0 .. 96000" + unit},
      {"warp", "[0.9,1.1]", "0.900000 1.100000"},
      {"warp", "[0,30]", "0.000000 0.000000"},
      {"warp", "[0.9,0.9,0.9]", "0.000000 0.000000"},
      {"warp", "[0,x]", "Cannot convert string to float: val - 'x'"},
      {"warp", "[0.9,30]", "\"p/warp\": \"30\" is outside 0.5 .. 2" + unit},
      {"warp", "[0.1,1]", "\"p/warp\": \"0.1\" is outside 0.5 .. 2" + unit},
      {"len", " 4", "4"},
      {"len", "many", "invalid stoi argument"},
      {"len", "0", "\"p/len\": \"0\" is outside 1 .. 65536" + unit},
      {"len", "99999999999", "\"p/len\": \"99999999999\" is outside 1 .. 65536" + unit},
      {"len", "12abc", "\"p/len\": \"12abc\" is not an integer in 1 .. 65536"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_in_pairs(c.key, c.text), c.expected) << c.key << " " << c.text;
  // Absent, the fallback (off for the warp range).
  const auto config = config_from("{}");
  EXPECT_EQ(read_int_pair_setting(*config, kPairs, "p/pitch", {1, 2}), std::make_pair(1, 2));
  EXPECT_EQ(read_float_pair_setting_off_at(*config, kPairs, "p/warp", 0.0f), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(read_stoi_int_setting(*config, kPairs, "p/len", 15), 15);
  // Each reader takes only its own kind.
  EXPECT_THROW(read_int_pair_setting(*config, kPairs, "p/band", {1, 2}), incorrect_use_exception);
  EXPECT_THROW(read_float_pair_setting(*config, kPairs, "p/pitch", {1.0f, 2.0f}), incorrect_use_exception);
  EXPECT_THROW(read_stoi_int_setting(*config, kPairs, "p/pitch", 1), incorrect_use_exception);
}

// The walks find a number read past its declaration through the observer:
// every plain numeric getter, the pair one included, shows its path (absent
// or not); the declared readers show none.
TEST(NumericSetting, PlainNumericGettersAreSeenAndDeclaredReadersAreNot) {
  static std::vector<std::string>* seen = nullptr;
  std::vector<std::string> paths;
  seen = &paths;
  config_base_t::undeclared_number_observer = [](const std::string& path) { seen->push_back(path); };
  const auto config = config_from(R"({"p": {"pitch": "[1,2]", "band": "[1,2]", "len": "3"}})");
  config->get_int("p/a", 0);
  config->get_float("p/b", 0.0f);
  config->get_float_pair("p/band", {0.0f, 0.0f});
  config->get_arg_int("p/c", {}, 0);
  config->get_arg_float("p/d", {}, 0.0f);
  EXPECT_EQ(paths, (std::vector<std::string>{"p/a", "p/b", "p/band", "p/c", "p/d"}));
  paths.clear();
  read_int_pair_setting(*config, kPairs, "p/pitch", {0, 0});
  read_float_pair_setting(*config, kPairs, "p/band", {0.0f, 0.0f});
  read_float_pair_setting_off_at(*config, kPairs, "p/warp", 0.0f);
  read_stoi_int_setting(*config, kPairs, "p/len", 1);
  read_int_setting(*config, kTable, "p/stride", 1);
  read_float_setting(*config, kTable, "p/win", 1.0f);
  EXPECT_TRUE(paths.empty()) << paths.front();
  config_base_t::undeclared_number_observer = nullptr;
  seen = nullptr;
}

TEST(QuotedValue, LongValuesAreCutToTheirStartAndLength) {
  EXPECT_EQ(quoted_value(std::string(128, 'a')), "\"" + std::string(128, 'a') + "\"");
  EXPECT_EQ(quoted_value(std::string(129, 'a')), "\"" + std::string(64, 'a') + "...\" (129 bytes)");
  // No half of a two-byte letter at the cut: "я" is D1 8F.
  std::string cyrillic = std::string(63, 'a');
  for (int i = 0; i < 40; ++i) cyrillic += "я";
  EXPECT_EQ(quoted_value(cyrillic), "\"" + std::string(63, 'a') + "...\" (143 bytes)");
  EXPECT_EQ(quoted_value("a\x1b[31m"), "\"a\\x1B[31m\"");
}

// Every refusal of a value through the getters quotes it the same way: a
// megabyte value gives a line of a few hundred bytes.
TEST(QuotedValue, RefusalsOfAMegabyteValueStayShort) {
  const std::string huge(1000000, '1');
  const auto config = config_from(R"({"args": {"beam": ")" + huge + R"("}})");
  const std::string head = std::string(64, '1') + "...\" (1000000 bytes)";
  const auto refusal = [](const std::function<void()>& read) -> std::string {
    try {
      read();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "taken";
  };
  for (const std::string& line :
       {refusal([&] { config->get_arg_float("args/beam", {}, 0.0f); }),
        refusal([&] { config->get_arg_int("args/beam", {}, 0); }),
        refusal([&] { get_arg_float_in(*config, "args/beam", {}, 0.0f, kScoreRange); }),
        refusal([&] { get_arg_int_in(*config, "args/beam", {}, 1, kCountRange); }),
        refusal([&] { config->get_arg_float("lm_scale", {{"lm_scale", huge}}, 0.0f); })}) {
    EXPECT_LT(line.size(), 300u) << line.substr(0, 300);
    EXPECT_NE(line.find(head), std::string::npos) << line.substr(0, 300);
  }
}

// A number with an exponent stays one value, so the reader names its key and
// the text as written instead of another key and a value not in the file.
TEST(NumericSetting, ExponentsInTheConfigurationAreRefusedByTheirKeyAsWritten) {
  const auto config = config_from(R"({"dec": {"beam": 1e3, "max_num_toks": 1000, "selfloop_pen": 0e0}})");
  EXPECT_EQ(config->get_int("dec/max_num_toks", 0), 1000);
  EXPECT_EQ(answer([&] { return config->get_arg_float("dec/beam", {}, 0.0f); }),
            "\"dec/beam\": \"1e3\" is not a decimal number (digits with an optional point, no exponent)");
  EXPECT_EQ(answer([&] { return get_arg_float_in(*config, "dec/selfloop_pen", {}, 0.0f, kScoreRange); }),
            "\"dec/selfloop_pen\": \"0e0\" is not a decimal number (digits with an optional point, no exponent); "
            "the range is -10000 .. 10000");
}

}  // namespace
}  // namespace sonaro
