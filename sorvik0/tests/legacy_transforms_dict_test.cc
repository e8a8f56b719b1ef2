// The legacy numbers-to-words dictionary: sections up to "MORPHEMS", keys
// read as std::stoi reads them, no inverse normalisation tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/no_descriptor_left.h"
#include "sonaro/text/transforms_dict.h"

namespace {

// Packs small JSON dictionaries into an archive, loads them with transforms_dict_t and checks what
// the load leaves behind. In each test the path returned by archive() goes to load() together with
// a member name, and the outcome is read from the dictionary's public containers, the return value
// or the exception. What the loader reports is checked through the log capture, which gathers
// lines for the whole test, so one check can cover several loads. The log level belongs to a
// process-wide singleton, so it is set around each test.
class LegacyTransformsDict : public ::testing::Test {
 protected:
  void SetUp() override { sonaro::log_t::instance().level = 3; }
  // Puts back the fixed value 2, not the level found before SetUp.
  void TearDown() override { sonaro::log_t::instance().level = 2; }

  // The text is packed as given, so a test can also pass content that is no JSON.
  std::string archive(const std::string& json) {
    return sonaro::testing::make_archive("n2w.zarc", {{"n2w.json", json}, {"config.json", "{}"}});
  }
  // Level and whole text must both match; a line that merely contains the text does not count.
  bool logged(int level, const std::string& text) const {
    const auto& lines = log_.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.first == level && l.second == text; });
  }
  // Looks at the start of a line only and at no level, so it finds a feature list whatever it
  // names.
  bool logged_features() const {
    const auto& lines = log_.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const auto& l) { return l.second.rfind("Transform dict is loaded.", 0) == 0; });
  }

  sonaro::testing::captured_log_t log_;
};

TEST_F(LegacyTransformsDict, ReadsTheSevenSectionsAndNoInverseTables) {
  // Split over lines: the lines are joined without separators.
  const std::string path = archive(R"({"SYMBOLS": {"@": "собака", "+a": "плюс", "": "x", "#": 5},
      "SPECWORDS": {"YEAR": "год", "": "x"},
      "MONTHS": ["январь", 3, "февраль"],
      "UNITS": {"1": "одна;один", "007": "семь", "-3": "минус три", " 12a": "двенадцать", "2": 2},
      "NUMORDERED": {"1000": "тысячный"},
      "ORDERS": {"3": {"GENDER": "FEMALE", "NAMES": ["тысяча", "тысячи", "тысяч"]},
                 "6": {"GENDER": "MALE", "NAMES": ["миллион"]}, "9": {"GENDER": "male", "NAMES": []},
                 "12": {"GENDER": "MALE"}},
      "MORPHEMS": {"год": {"singgent": "года", "plurgent": "лет"}, "x": "y"}})");
  sonaro::transforms_dict_t d;
  ASSERT_TRUE(d.load(path, "n2w.json"));
  // A symbol is keyed by the first character of its key, so "+a" becomes "+". The empty key and
  // the non-string value of "#" are dropped, leaving two of four.
  EXPECT_EQ(d.symbols.size(), 2u);
  EXPECT_EQ(d.symbols.at("@"), "собака");
  EXPECT_EQ(d.symbols.at("+"), "плюс");
  EXPECT_EQ(d.spec_words.size(), 1u);
  EXPECT_EQ(d.months, (std::vector<std::string>{"январь", "февраль"}));  // the number is skipped
  // Five keys give four entries, because the value of "2" is a number and not a string.
  EXPECT_EQ(d.units.size(), 4u);
  // Leading zeros are read as decimal; likewise " 12a" gives 12, with the blank skipped and the
  // parse ending at the letter.
  EXPECT_EQ(d.units.at(7), "семь");
  EXPECT_EQ(d.units.at(-3), "минус три");
  EXPECT_EQ(d.units.at(12), "двенадцать");
  EXPECT_EQ(d.ordinals.at(1000), "тысячный");
  ASSERT_EQ(d.orders.size(), 3u);  // 12 has no "NAMES"
  EXPECT_EQ(d.orders.at(3).gender, 0);
  EXPECT_EQ(d.orders.at(6).gender, 1);
  EXPECT_EQ(d.orders.at(9).gender, 0);  // "male" is not "MALE"
  EXPECT_EQ(d.orders.at(3).names, (std::vector<std::string>{"тысяча", "тысячи", "тысяч"}));
  // Forms are keyed by the word and the form's name joined without a separator. "x" adds nothing,
  // as its value is no object.
  EXPECT_EQ(d.forms.at("годsinggent"), "года");
  EXPECT_EQ(d.forms.size(), 2u);
  EXPECT_TRUE(d.word_kinds.empty());
  EXPECT_TRUE(d.cardinal_words.empty());
  EXPECT_TRUE(d.ordinal_words.empty());
  EXPECT_TRUE(d.order_words.empty());
  EXPECT_TRUE(logged(sonaro::LOG_INFO, "Transform dict is loaded. Supported features: SYMBOLS, SPECWORDS, MONTHS, "
                                       "NUMS, NUMORDERED, ORDERS, MORPHEMS"));
}

// "7", "07" and "+7" all parse to 7, and the last in document order wins. Had the keys been
// visited in sorted order, "7" would come last and leave "a".
TEST_F(LegacyTransformsDict, LaterEntriesReplaceEarlierOnes) {
  const std::string path = archive(R"({"SYMBOLS": {"@a": "first", "@b": "second"},
      "UNITS": {"7": "a", "07": "b", "+7": "c"}})");
  sonaro::transforms_dict_t d;
  ASSERT_TRUE(d.load(path, "n2w.json"));
  EXPECT_EQ(d.symbols.at("@"), "second");
  EXPECT_EQ(d.units.size(), 1u);
  EXPECT_EQ(d.units.at(7), "c");
}

TEST_F(LegacyTransformsDict, FeatureListWithoutSymbolsBeginsWithAComma) {
  sonaro::transforms_dict_t d;
  // Empty sections still count as features, and "UNITS" is listed as NUMS.
  ASSERT_TRUE(d.load(archive(R"({"SPECWORDS": {}, "UNITS": {}})"), "n2w.json"));
  EXPECT_TRUE(logged(sonaro::LOG_INFO, "Transform dict is loaded. Supported features: , SPECWORDS, NUMS"));
}

TEST_F(LegacyTransformsDict, DocumentsWithoutSectionsLoadEmptyAndListNothing) {
  // A top-level array, an unknown section and sections of the wrong JSON type are all passed over
  // without failing the load.
  for (const std::string json : {"[1, 2]", R"({"OTHER": {}})", R"({"UNITS": [1], "MONTHS": {}})"}) {
    SCOPED_TRACE(json);
    sonaro::transforms_dict_t d;
    EXPECT_TRUE(d.load(archive(json), "n2w.json"));
    EXPECT_TRUE(d.units.empty());
    EXPECT_TRUE(d.months.empty());
  }
  EXPECT_FALSE(logged_features());
}

TEST_F(LegacyTransformsDict, MissingMemberAndNonJsonAreFalseAtDebug) {
  const std::string path = archive("");
  sonaro::transforms_dict_t d;
  EXPECT_FALSE(d.load(path, "absent.json"));
  EXPECT_TRUE(logged(sonaro::LOG_DEBUG, "num2words dict file not found: " + path + "/absent.json"));
  EXPECT_FALSE(d.load(path, "n2w.json"));
  EXPECT_TRUE(logged(sonaro::LOG_DEBUG, "num2words dict file has no json format: " + path + "/n2w.json"));
}

// A key that is no number, or beyond int32, ends the load with an exception
// naming it; the sections read before it, and the entries before it in its
// own, stay filled, and no later section is read.
TEST_F(LegacyTransformsDict, KeysThatAreNoNumberFailClearlyKeepingWhatWasRead) {
  struct case_t {
    const char* json;
    const char* message;
    bool out_of_range;
    // The sizes expected after the exception, counting entries stored before the bad key.
    size_t symbols;
    size_t units;
  };
  // In the first case "1" is stored before "abc" throws, so one unit remains and "NUMORDERED" is
  // never reached.
  const case_t cases[] = {
      {R"({"SYMBOLS": {"@": "a"}, "UNITS": {"1": "a", "abc": "b"}, "NUMORDERED": {"1": "c"}})",
       "key 'abc' of \"UNITS\" is not a number", false, 1, 1},
      {R"({"NUMORDERED": {"": "b"}})", "key '' of \"NUMORDERED\" is not a number", false, 0, 0},
      {R"({"ORDERS": {"- 3": {"GENDER": "MALE", "NAMES": []}}})", "key '- 3' of \"ORDERS\" is not a number", false,
       0, 0},
      {R"({"UNITS": {"2147483648": "b"}})", "key '2147483648' of \"UNITS\" is out of the int range", true, 0, 0},
      {R"({"SYMBOLS": {"#": "d"}, "UNITS": {"-99999999999999999999": "b"}})",
       "key '-99999999999999999999' of \"UNITS\" is out of the int range", true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string path = archive(c.json);
    sonaro::transforms_dict_t d;
    const std::string want = "num2words dict file " + path + "/n2w.json: " + c.message;
    try {
      d.load(path, "n2w.json");
      // Does not leave the test, so the size checks below still run.
      ADD_FAILURE() << "loaded";
    } catch (const std::out_of_range& e) {
      // The two exception types are siblings under std::logic_error, so neither handler can take
      // the other's exception.
      EXPECT_TRUE(c.out_of_range);
      EXPECT_EQ(std::string(e.what()), want);
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.out_of_range);
      EXPECT_EQ(std::string(e.what()), want);
    }
    EXPECT_EQ(d.symbols.size(), c.symbols);
    EXPECT_EQ(d.units.size(), c.units);
    EXPECT_TRUE(d.ordinals.empty());
  }
  // The limits themselves are numbers.
  sonaro::transforms_dict_t d;
  ASSERT_TRUE(d.load(archive(R"({"UNITS": {"2147483647": "a", "-2147483648": "b"}})"), "n2w.json"));
  EXPECT_EQ(d.units.at(INT32_MIN), "b");
}

}  // namespace

namespace {

// The legacy generation reads its optional members through the same archive
// registry: with no descriptor left, the morphemes (read by the legacy
// dictionary loader) are an error of the load, not absent.
TEST_F(LegacyTransformsDict, MorphemesOfAnArchiveThatCannotBeReadFailTheLoad) {
  // The archive has to be written before the descriptors run out.
  const std::string path = archive(R"({"UNITS": {"1": "один"}})");
  const auto child = [&] {
    sonaro::testing::leave_no_descriptor();
    try {
      // The archive has no such member. Were it readable, that would be a plain false, as for
      // "absent.json" above, and the child would exit with 1.
      sonaro::transforms_dict_t().load(path, "other.json");
    } catch (const sonaro::runtime_exception& e) {
      // EXPECT_EXIT matches its pattern against the child's stderr.
      std::fprintf(stderr, "%s\n", e.what());
      // Ends the child without running static destructors or exit handlers while no descriptor is
      // left.
      std::_Exit(0);
    }
    std::_Exit(1);
  };
  // The lambda runs in the death test's child process, so the parent keeps its descriptors.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "Error:zarc file '.*' cannot be read \\(.*Too many open files\\)");
}

}  // namespace
