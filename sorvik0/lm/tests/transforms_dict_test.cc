// The legacy numbers-to-words dictionary's number keys: read as std::stoi
// reads them, and a key that is no number or beyond int32 throws with what
// was read before it kept.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "sonaro/text/transforms_dict.h"
#include "sorvik0/dict/tests/dict_test_archive.h"

namespace sonaro {
namespace {

// Copies into an ordered map so that it can be compared with a std::map literal and prints in key
// order on failure.
template <typename V>
std::map<int32_t, V> sorted(const std::unordered_map<int32_t, V>& m) {
  return {m.begin(), m.end()};
}

// The archive is packed once, on the first call, and both tests read it. The static also keeps the
// returned reference valid.
const std::string& keys_archive() {
  static const std::string archive = dict_test::pack(
      "legacy_keys.zarc",
      {{"read.json", R"({"UNITS": {"-3": "A", " 3": "B", "12a": "C", "+7": "D"},
                        "NUMORDERED": {"\t-2147483648x": "E"},
                        "ORDERS": {" 0": {"GENDER": "MALE", "NAMES": ["", "", ""]}}})"},
       {"no_number.json", R"({"SYMBOLS": {"@": "S"}, "UNITS": {"1": "X", "a1": "Y"}, "NUMORDERED": {"1": "Z"}})"},
       {"beyond.json", R"({"SPECWORDS": {"YEAR": "Y"}, "NUMORDERED": {"2": "T", "2147483648": "Z"}})"}});
  return archive;
}

// Leading white space and a sign are accepted and reading stops at the first non-digit: " 3" is 3,
// "+7" is 7, "12a" is 12. The tab and trailing 'x' around -2147483648 are dropped the same way,
// leaving the lowest int32.
TEST(LegacyTransformsDictTest, NumberKeysReadAsStringToInteger) {
  transforms_dict_t d;
  ASSERT_TRUE(d.load(keys_archive(), "read.json"));
  EXPECT_EQ(sorted(d.units), (std::map<int32_t, std::string>{{-3, "A"}, {3, "B"}, {7, "D"}, {12, "C"}}));
  EXPECT_EQ(sorted(d.ordinals), (std::map<int32_t, std::string>{{INT32_MIN, "E"}}));
  ASSERT_EQ(d.orders.size(), 1u);
  EXPECT_EQ(d.orders.at(0).gender, 1);
}

// In the first file SYMBOLS and key "1" of UNITS come before the bad "a1", so they stay, while
// NUMORDERED is never reached.
TEST(LegacyTransformsDictTest, BadKeysThrowKeepingWhatWasRead) {
  const std::string where = "num2words dict file " + keys_archive() + "/";
  transforms_dict_t no_number;
  try {
    no_number.load(keys_archive(), "no_number.json");
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), where + "no_number.json: key 'a1' of \"UNITS\" is not a number");
  }
  EXPECT_EQ(no_number.symbols.at("@"), "S");
  EXPECT_EQ(sorted(no_number.units), (std::map<int32_t, std::string>{{1, "X"}}));
  EXPECT_TRUE(no_number.ordinals.empty()) << "a section after the key is not read";

  // 2147483648 is one more than the highest int32. The key "2" before it in the same section is
  // kept.
  transforms_dict_t beyond;
  try {
    beyond.load(keys_archive(), "beyond.json");
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(std::string(e.what()), where + "beyond.json: key '2147483648' of \"NUMORDERED\" is out of the int range");
  }
  EXPECT_EQ(beyond.spec_words.at("YEAR"), "Y");
  EXPECT_EQ(sorted(beyond.ordinals), (std::map<int32_t, std::string>{{2, "T"}}));
}

}  // namespace
}  // namespace sonaro
