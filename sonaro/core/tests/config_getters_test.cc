/*
 * Checks how configuration values are read as text, numbers, number pairs and lists, booleans,
 * task modes and versions, and how request arguments override them. Many tests share one JSON
 * document, loaded by a fixture; the others build small configurations around the text they try.
 * The getters take a slash-separated path and a fallback, and the fallback comes back when the
 * path is missing. A malformed number throws instead, and its message is compared whole, so a
 * change of wording in the getters shows up here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config_test_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model_version.h"

namespace sonaro {
namespace {

const char* const document = R"({
  "s": "a\"b\u00e9",
  "n": 0.025,
  "i": "12abc",
  "neg": " -7",
  "big": 3000000000,
  "word": "abc",
  "t": true,
  "obj": {"b": 1},
  "arr": [1, 2],
  "z": null,
  "pair": "[133.33,6855.5]",
  "pair_json": [133.33, 6855.5],
  "pair_blanks": "[ 1.5 , 2 ]",
  "one": "[1]",
  "three": "[1,2,3]",
  "list": "[0.1,0.2,0.3]",
  "bad_list": "[0.1,x]",
  "bad_pair": "[1,x]",
  "v": "v.1.2.3",
  "v3": "1.2.3",
  "vx": "v.1.x.3",
  "components": {"base": {"args": {"beam": 7}}},
  "processors": {"dnet": {"nthread": 2, "gain": "1.5", "on": "yes", "name": "am"}}
})";

class ConfigGetters : public ::testing::Test {
 protected:
  // The framework makes a new fixture object for each test, so each one gets its own freshly
  // loaded configuration.
  std::shared_ptr<memory_config_t> config_ = config_from(document);
};

TEST_F(ConfigGetters, ValueTexts) {
  // Strings lose their quotes and escapes, and numbers keep the spelling of the document. An
  // object is printed over several lines with an indent of two, while a short array stays on one.
  // There is no top-level "args", so "args/beam" shows that a lookup also searches under
  // components/base, where the 7 is. Surplus slashes do not count: "/obj//b/" is "obj/b".
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"s", "a\"b\xC3\xA9"}, {"n", "0.025"},   {"t", "true"},         {"z", "null"},
      {"obj", "{\n  \"b\": 1\n}"}, {"arr", "[1, 2]"}, {"args/beam", "7"}, {"obj/b", "1"},
      {"/obj//b/", "1"},
  };
  for (const auto& c : cases) {
    // Starts with a text that no case expects, so a getter that returns true without writing is
    // caught.
    std::string value = "unchanged";
    EXPECT_TRUE(config_->get_value(c.path, value)) << c.path;
    EXPECT_EQ(value, c.text) << c.path;
  }
  // A failed lookup must leave the output as it was, both for an unknown first part and for an
  // unknown child of an object that exists.
  std::string value = "unchanged";
  EXPECT_FALSE(config_->get_value("missing", value));
  EXPECT_FALSE(config_->get_value("obj/missing", value));
  EXPECT_EQ(value, "unchanged");
  EXPECT_TRUE(config_->has("processors/dnet/nthread"));
  // A beam does exist under components/base/args, so this shows that a key is not found by its
  // last part alone.
  EXPECT_FALSE(config_->has("processors/dnet/beam"));
}

TEST_F(ConfigGetters, EmptyPathNamesTheRoot) {
  std::string value;
  EXPECT_TRUE(config_->get_value("", value));
  // The expected text comes from parsing the same document and printing its root, so this checks
  // what the empty path selects and not the printed layout.
  EXPECT_EQ(value, json_node_t::parse(document).to_text(""));
  // Nothing has been loaded here, so there is no root to name and even the empty path fails.
  json_config_t fresh;
  EXPECT_FALSE(fresh.get_value("", value));
}

TEST_F(ConfigGetters, Strings) {
  EXPECT_EQ(config_->get_string("s", "d"), "a\"b\xC3\xA9");
  EXPECT_EQ(config_->get_string("missing", "d"), "d");
}

TEST_F(ConfigGetters, Integers) {
  // The fallback 99 differs from both stored values, so getting it back proves that the path was
  // not found.
  const struct {
    const char* path;
    int value;
  } cases[] = {{"neg", -7}, {"processors/dnet/nthread", 2}, {"missing", 99}};
  for (const auto& c : cases) EXPECT_EQ(config_->get_int(c.path, 99), c.value) << c.path;
  // Puts the exception type in front of its message, so one comparison checks both. Neither type
  // derives from the other, so the order of the handlers does not matter.
  const auto message_of = [&](const char* path) {
    try {
      config_->get_int(path, 0);
    } catch (const std::invalid_argument& e) {
      return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
      return std::string("out_of_range: ") + e.what();
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message_of("i"), "invalid_argument: \"i\": \"12abc\" is not an integer");
  EXPECT_EQ(message_of("word"), "invalid_argument: \"word\": \"abc\" is not an integer");
  // The conversion works on the text of the node, so an object is refused with its whole printed
  // form in the message, line breaks included.
  EXPECT_EQ(message_of("obj"), "invalid_argument: \"obj\": \"{\n  \"b\": 1\n}\" is not an integer");
  // All digits, so the syntax is fine, but 3000000000 is above the largest int, 2147483647. That
  // is a different exception type from malformed text.
  EXPECT_EQ(message_of("big"), "out_of_range: \"big\": \"3000000000\" is outside the int range");
}

// An integer setting is one whole int as written: nothing is cut off,
// rounded or wrapped. The same conversion serves request arguments, which
// are always text (so "7" as a string is 7).
TEST(ConfigTextGetters, IntegersAreWholeIntsOrRefusedWithTheirKey) {
  // The two int limits are accepted and 2147483648, one past the top, is not. 4294967302 is 2^32 +
  // 6 and would become 6 if cut to 32 bits; -1099511627776 is -2^40 and would become 0. Syntax is
  // judged before range: 99999999999x is too large as well, but it is reported as not an integer.
  const struct {
    const char* json;  // the value as the configuration file writes it
    const char* answer;  // the int, or the exception and its message
  } cases[] = {
      {"7", "7"},
      {"\"7\"", "7"},
      {"\" -7 \"", "-7"},
      {"\"+7\"", "7"},
      {"-2147483648", "-2147483648"},
      {"2147483647", "2147483647"},
      {"4294967302", "out_of_range: \"k\": \"4294967302\" is outside the int range"},
      {"-1099511627776", "out_of_range: \"k\": \"-1099511627776\" is outside the int range"},
      {"2147483648", "out_of_range: \"k\": \"2147483648\" is outside the int range"},
      {"\"1e300\"", "invalid_argument: \"k\": \"1e300\" is not an integer"},
      {"3.5", "invalid_argument: \"k\": \"3.5\" is not an integer"},
      {"7.0", "invalid_argument: \"k\": \"7.0\" is not an integer"},
      {"true", "invalid_argument: \"k\": \"true\" is not an integer"},
      {"\"\"", "invalid_argument: \"k\": \"\" is not an integer"},
      {"\"-\"", "invalid_argument: \"k\": \"-\" is not an integer"},
      {"\"+-7\"", "invalid_argument: \"k\": \"+-7\" is not an integer"},
      {"\"0x10\"", "invalid_argument: \"k\": \"0x10\" is not an integer"},
      {"\"99999999999x\"", "invalid_argument: \"k\": \"99999999999x\" is not an integer"},
  };
  // Turns a result or an exception into one text, so both kinds of outcome fit the answer column
  // of the table.
  const auto answer_of = [](const std::function<int()>& get) {
    try {
      return std::to_string(get());
    } catch (const std::invalid_argument& e) {
      return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
      return std::string("out_of_range: ") + e.what();
    }
  };
  for (const auto& c : cases) {
    // The case text is pasted in without added quotes, so the table decides whether k is a JSON
    // number, a string or a literal.
    auto config = config_from(std::string("{\"k\": ") + c.json + "}");
    EXPECT_EQ(answer_of([&] { return config->get_int("k", 0); }), c.answer) << c.json;
    // The same text as a request argument overriding another value.
    std::string text;
    ASSERT_TRUE(config->get_value("k", text));
    // The configured value is 1, which no case expects, so an ignored argument would show. The
    // message must name k, the last part of the path, and not p/k.
    auto other = config_from(R"({"p": {"k": 1}})");
    EXPECT_EQ(answer_of([&] { return other->get_arg_int("p/k", {{"k", text}}, 0); }), c.answer) << c.json;
  }
}

// Plain decimals whose digits overflow the float parser give an infinity or
// a NaN; a float setting refuses them, naming the key and the text.
TEST(ConfigTextGetters, FloatsAreFiniteOrRefusedWithTheirKey) {
  // Thirty nines after the point still parse to a value that rounds to 1. The longer fractions
  // reach the two kinds of non-finite result, and the whole number, about 1e40, is past the
  // largest float, about 3.4e38.
  const std::string nines30 = "0." + std::string(30, '9');  // 1
  const std::string nines40 = "0." + std::string(40, '9');  // inf
  const std::string nines60 = "0." + std::string(60, '9');  // NaN
  const std::string long_whole = std::string(40, '9');       // inf
  // What is wrong with the digits: too many after the point for the
  // parser, or a whole part past the float range.
  const auto refusal = [](const std::string& key, const std::string& text) {
    const size_t point = text.find('.');
    const size_t end = point == std::string::npos ? 0 : text.find_first_not_of('9', point + 1);
    // Counts the nines after the first point, up to another character or the end of the text. In
    // "[1,0.99...9]" with 40 nines the point is at 4 and the bracket at 45, so 45 - 4 - 1 = 40. A
    // text without a point counts as 0 and gets the range message.
    const size_t fraction = point == std::string::npos ? 0 : (end == std::string::npos ? text.size() : end) - point - 1;
    const std::string cause = fraction > 38 ? std::to_string(fraction) +
                                                  " digits after the point, more than the 38 a float setting can take"
                                            : "beyond the float range (about 3.4e38)";
    return "\"" + key + "\": \"" + text + "\" is not a finite number: " + cause;
  };
  // If nothing is thrown, the number's own text is returned, such as "inf", which can't match a
  // refusal and shows in the failure what was let through.
  const auto answer_of = [](const std::function<float()>& get) {
    try {
      return std::to_string(get());
    } catch (const runtime_exception& e) {
      return std::string(e.what());
    }
  };
  // The long whole number is written bare as a JSON number and the rest as strings. The pair and
  // the list each hold one good element and one bad one.
  auto config = config_from("{\"ok\": \"" + nines30 + "\", \"inf\": \"" + nines40 + "\", \"nan\": \"" + nines60 +
                            "\", \"big\": " + long_whole + ", \"pair\": \"[1," + nines40 + "]\", \"list\": \"[" +
                            nines60 + ",2]\"}");
  EXPECT_NEAR(config->get_float("ok", 0.0f), 1.0f, 1e-6f);
  EXPECT_EQ(answer_of([&] { return config->get_float("inf", 0.0f); }), refusal("inf", nines40));
  EXPECT_EQ(answer_of([&] { return config->get_float("nan", 0.0f); }), refusal("nan", nines60));
  EXPECT_EQ(answer_of([&] { return config->get_float("big", 0.0f); }), refusal("big", long_whole));
  // One bad element refuses the whole pair, and the message quotes the full text of the setting,
  // not just that element.
  EXPECT_EQ(answer_of([&] { return config->get_float_pair("pair", {0.0f, 0.0f}).second; }),
            refusal("pair", "[1," + nines40 + "]"));
  EXPECT_EQ(answer_of([&] { return config->get_float_list("list", {}).at(0); }), refusal("list", "[" + nines60 + ",2]"));
  // A request argument is named by its own key.
  EXPECT_EQ(answer_of([&] { return config->get_arg_float("a/lm_scale", {{"lm_scale", nines60}}, 1.0f); }),
            refusal("lm_scale", nines60));
  // With no arguments the value comes from the configuration. It exists but is not finite, so it
  // is refused and the fallback 1 is not used.
  EXPECT_EQ(answer_of([&] { return config->get_arg_float("inf", {}, 1.0f); }), refusal("inf", nines40));
  EXPECT_NEAR(config->get_arg_float("a/lm_scale", {{"lm_scale", nines30}}, 0.0f), 1.0f, 1e-6f);
}

// A request float the parser refuses is named by its key (a configuration
// value by its path), as an integer is.
TEST(ConfigTextGetters, MalformedRequestFloatsNameTheirKey) {
  auto config = config_from("{\"a\": {\"beam\": \"1e3\"}}");
  struct case_t {
    std::string path;
    std::string text;  // given as the request argument; empty: the configuration's
    std::string name;
  };
  // The texts try an exponent, a hex prefix, a second point and a blank after the sign. The last
  // case leaves the text empty, so 1e3 is read from the configuration and the message names the
  // full path a/beam instead of the last part.
  for (const case_t& c : {case_t{"a/tdrop_s", "1e+18", "tdrop_s"}, case_t{"a/tdrop_s", "0x10", "tdrop_s"},
                          case_t{"a/tdrop_s", "1.5.2", "tdrop_s"}, case_t{"a/tdrop_s", "- 1", "tdrop_s"},
                          case_t{"a/beam", "", "a/beam"}}) {
    // Empty text means that no argument is given at all, so the map stays empty instead of holding
    // an empty value.
    const std::unordered_map<std::string, std::string> args =
        c.text.empty() ? std::unordered_map<std::string, std::string>{} : std::unordered_map<std::string, std::string>{{c.name, c.text}};
    const std::string text = c.text.empty() ? "1e3" : c.text;
    try {
      config->get_arg_float(c.path, args, 0.0f);
      // Without this a call that throws nothing would leave the try block quietly and the case
      // would pass.
      ADD_FAILURE() << text << ": no exception";
    } catch (const runtime_exception& e) {
      EXPECT_EQ(std::string(e.what()), "\"" + c.name + "\": \"" + text +
                                           "\" is not a decimal number (digits with an optional point, no exponent)");
    }
  }
}

TEST_F(ConfigGetters, Floats) {
  EXPECT_FLOAT_EQ(config_->get_float("n", 1.0f), 0.025f);
  EXPECT_FLOAT_EQ(config_->get_float("missing", 1.5f), 1.5f);
  // The same text makes get_int throw std::invalid_argument; a float getter throws
  // runtime_exception, so callers that catch by type must tell them apart.
  EXPECT_THROW(config_->get_float("i", 0.0f), runtime_exception);
}

TEST_F(ConfigGetters, FloatPairs) {
  const std::pair<float, float> fallback{-1.0f, -2.0f};
  // A string and a JSON array give the same pair, and blanks around the numbers do not matter.
  // With one or three elements the whole fallback comes back and nothing is thrown; no part of the
  // text is used.
  const struct {
    const char* path;
    std::pair<float, float> value;
  } cases[] = {
      {"pair", {133.33f, 6855.5f}}, {"pair_json", {133.33f, 6855.5f}}, {"pair_blanks", {1.5f, 2.0f}},
      {"one", fallback},            {"three", fallback},               {"missing", fallback},
  };
  for (const auto& c : cases) {
    const auto value = config_->get_float_pair(c.path, fallback);
    EXPECT_FLOAT_EQ(value.first, c.value.first) << c.path;
    EXPECT_FLOAT_EQ(value.second, c.value.second) << c.path;
  }
  // Two elements are there, so the count is right, but one is not a number: that throws instead of
  // giving the fallback.
  EXPECT_THROW(config_->get_float_pair("bad_pair", fallback), runtime_exception);
}

TEST_F(ConfigGetters, FloatLists) {
  const std::vector<float> fallback{9.0f};
  // Vectors are compared exactly, with no tolerance, so the parsed 0.1 must be the very float the
  // compiler makes of 0.1f.
  EXPECT_EQ(config_->get_float_list("list", fallback), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(config_->get_float_list("arr", fallback), (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(config_->get_float_list("missing", fallback), fallback);
  EXPECT_THROW(config_->get_float_list("bad_list", fallback), runtime_exception);
}

TEST(ConfigTextGetters, BooleansAndTaskModes) {
  // Matching is by exact spelling: TRUE, on, 1 and "yes " with its trailing blank all read as
  // false. Unknown text does not throw.
  const struct {
    const char* text;
    bool value;
  } bools[] = {{"yes", true},  {"YES", true},  {"true", true},  {"True", true}, {"1", false},
               {"on", false},  {"TRUE", false}, {"false", false}, {"", false},   {"yes ", false}};
  for (const auto& c : bools) {
    auto config = config_from(std::string("{\"k\": \"") + c.text + "\"}");
    // The fallback is the opposite of the expected value, so a getter that returned it for a
    // present key would fail.
    EXPECT_EQ(config->get_bool("k", !c.value), c.value) << c.text;
  }
  // A JSON literal true counts like the string, while the number 1 is false, just as the string
  // "1" is.
  auto literal = config_from(R"({"t": true, "n": 1})");
  EXPECT_TRUE(literal->get_bool("t", false));
  EXPECT_FALSE(literal->get_bool("n", true));
  EXPECT_TRUE(literal->get_bool("missing", true));

  // Names must match in case and length. An unknown name gives -1, not the fallback 7, which is
  // kept for a missing key.
  const struct {
    const char* text;
    int mode;
  } modes[] = {{"FILE", 0},        {"VAD", 1},     {"STREAM", 2}, {"STREAMER", 3},
               {"SW_STREAMER", 4}, {"stream", -1}, {"", -1},      {"STREAM ", -1}};
  for (const auto& c : modes) {
    auto config = config_from(std::string("{\"pipeline\": {\"mode\": \"") + c.text + "\"}}");
    EXPECT_EQ(config->get_task_mode("pipeline/mode", 7), c.mode) << c.text;
  }
  EXPECT_EQ(literal->get_task_mode("missing", 7), 7);
}

TEST_F(ConfigGetters, Versions) {
  const model_version_t fallback{0, 11, 0};
  EXPECT_EQ(config_->get_version("v", fallback), (model_version_t{1, 2, 3}));
  EXPECT_EQ(config_->get_version("missing", fallback), fallback);
  // Four pieces are expected, a prefix and three numbers. "1.2.3" has three, so it is refused as a
  // whole.
  try {
    config_->get_version("v3", fallback);
    ADD_FAILURE() << "1.2.3 accepted";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "can't parse Version from config");
  }
  // The count of pieces is right here but x is not a number, so the failure comes from the
  // conversion, with another exception type and message.
  try {
    config_->get_version("vx", fallback);
    ADD_FAILURE() << "v.1.x.3 accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoi argument");
  }
}

TEST(ModelVersion, TextAndOrder) {
  EXPECT_EQ((model_version_t{1, 0, 0}).to_text(), "v.1.0.0");
  EXPECT_EQ((model_version_t{-1, 22, 3}).to_text(), "v.-1.22.3");
  // The first piece has to be there, but its text is not checked: x serves as well as v.
  EXPECT_EQ(parse_model_version("x.2.0.10"), (model_version_t{2, 0, 10}));
  EXPECT_EQ(parse_model_version("v..1...2.3."), (model_version_t{1, 2, 3}));  // empty pieces do not count
  // Five pieces are one too many, and the empty text has none.
  EXPECT_THROW(parse_model_version("v.1.2.3.4"), incorrect_use_exception);
  EXPECT_THROW(parse_model_version(""), incorrect_use_exception);
  // The numbers are compared from left to right: 1.0.0 is above 0.11.0 although 11 is larger than
  // 0, and 1.3.0 is above 1.2.9.
  EXPECT_LT((model_version_t{0, 11, 0}), (model_version_t{1, 0, 0}));
  EXPECT_LT((model_version_t{1, 0, 0}), (model_version_t{1, 0, 1}));
  EXPECT_LT((model_version_t{1, 2, 9}), (model_version_t{1, 3, 0}));
  EXPECT_FALSE((model_version_t{1, 0, 0}) < (model_version_t{1, 0, 0}));
}

TEST_F(ConfigGetters, RequestArgumentsComeFirst) {
  // Each argument differs from the configured value (2, 1.5, yes, am), so a result shows which
  // source it came from.
  const std::unordered_map<std::string, std::string> args = {
      {"nthread", "4"}, {"gain", "2.5"}, {"on", "no"}, {"name", "other"}};
  const std::unordered_map<std::string, std::string> none;
  const std::string p = "processors/dnet/";
  EXPECT_EQ(config_->get_arg_int(p + "nthread", args, 1), 4);
  EXPECT_EQ(config_->get_arg_int(p + "nthread", none, 1), 2);
  EXPECT_EQ(config_->get_arg_int(p + "missing", none, 1), 1);
  EXPECT_EQ(config_->get_arg_int("nthread", args, 1), 4);  // a path without "/" is its own key
  EXPECT_FLOAT_EQ(config_->get_arg_float(p + "gain", args, 0.0f), 2.5f);
  EXPECT_FLOAT_EQ(config_->get_arg_float(p + "gain", none, 0.0f), 1.5f);
  EXPECT_FLOAT_EQ(config_->get_arg_float(p + "missing", none, 0.5f), 0.5f);
  EXPECT_FALSE(config_->get_arg_bool(p + "on", args, true));
  EXPECT_TRUE(config_->get_arg_bool(p + "on", none, false));
  EXPECT_TRUE(config_->get_arg_bool(p + "missing", none, true));
  EXPECT_EQ(config_->get_arg_string(p + "name", args, "d"), "other");
  EXPECT_EQ(config_->get_arg_string(p + "name", none, "d"), "am");
  EXPECT_EQ(config_->get_arg_string(p + "missing", none, "d"), "d");
  // An argument needs no configuration entry, and is converted the same way.
  EXPECT_EQ(config_->get_arg_int("x/y/extra", {{"extra", "12"}}, 0), 12);
  EXPECT_THROW(config_->get_arg_int("x/y/extra", {{"extra", "12abc"}}, 0), std::invalid_argument);
  // A malformed argument throws; it does not give way to the valid 2 in the configuration.
  EXPECT_THROW(config_->get_arg_int(p + "nthread", {{"nthread", "many"}}, 0), std::invalid_argument);
}

}  // namespace
}  // namespace sonaro
