/*
 * Loads number dictionaries from a fixture archive and checks both the sections read from the JSON
 * and the tables derived from them, which map a word back to its number, order or kind. Loading
 * reads the sections first and derives afterwards, so a load that ends early leaves the derived
 * tables empty. A refused file gives false and a log line, while a number key outside int32
 * throws. Two tests pack archives of their own in the working directory to check the size limit
 * and the heap used per byte of text.
 */
#include "sonaro/text/transforms_dict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "sonaro/core/member_limits.h"
#include "sonaro/core/tests/allocation_counter.h"
#include "sonaro/text/tests/text_dict_fixture.h"

namespace sonaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Copies a hash table into an ordered map, so that a whole table compares with one literal and a
// mismatch is printed in key order.
template <typename K, typename V>
std::map<K, V> sorted(const std::unordered_map<K, V>& m) {
  return {m.begin(), m.end()};
}

TEST(TransformsDict, GoldenDictionaryAndDerivedTables) {
  captured_log_t log;
  transforms_dict_t d;
  // ASSERT rather than EXPECT: the at() calls below would throw on a dictionary that was not
  // filled.
  ASSERT_TRUE(d.load(dict_archive(), "golden.json"));

  // Symbols are whole characters; a later key with the same character wins.
  EXPECT_EQ(sorted(d.symbols), (std::map<std::string, std::string>{{"#", "ДИЕЗ"}, {"@", "СОБАКА"}, {"€", "ЕВРО"}}));
  EXPECT_EQ(sorted(d.spec_words), (std::map<std::string, std::string>{
                                      {"INT", "ЦЕЛЫХ;ЦЕЛАЯ"}, {"NUMBER", "НОМЕР"}, {"PERCENT", "ПРОЦЕНТ"}, {"YEAR", "ГОД"}}));
  EXPECT_THAT(d.months, ElementsAre("ЯНВАРЬ", "ФЕВРАЛЬ"));
  // The variants ОДНА;ОДИН stay one string in units. In cardinal_words below they are two separate
  // words, both with the value 1.
  EXPECT_EQ(sorted(d.units), (std::map<int32_t, std::string>{{1, "ОДНА;ОДИН"}, {7, "СЕМЬ"}}));
  EXPECT_EQ(sorted(d.ordinals), (std::map<int32_t, std::string>{{1, "ПЕРВЫЙ"}, {1000, "ТЫСЯЧНЫЙ"}}));
  ASSERT_EQ(d.orders.size(), 2u);
  EXPECT_EQ(d.orders.at(0).gender, 1);
  // Order 0 has a gender but three empty names, and order_words below has no entry for it: an
  // empty name adds no word.
  EXPECT_THAT(d.orders.at(0).names, ElementsAre("", "", ""));
  EXPECT_EQ(d.orders.at(3).gender, 0);
  EXPECT_THAT(d.orders.at(3).names, ElementsAre("ТЫСЯЧА", "ТЫСЯЧИ", "ТЫСЯЧ"));
  EXPECT_EQ(d.forms.size(), 20u);
  // A forms key is the base word followed directly by the tag, without a separator: ОДИН and
  // neutsingnomn give ОДИНneutsingnomn.
  EXPECT_EQ(d.forms.at("ОДИНneutsingnomn"), "ОДНО");
  EXPECT_EQ(d.forms.at("ГОДplurgent"), "ЛЕТ");
  EXPECT_FALSE(d.forms.count("СЛОВО"));

  // The year's nominative singular is kind 2 although the accusative pass
  // (kind 3) wrote the same word first.
  EXPECT_EQ(sorted(d.word_kinds), (std::map<std::string, int32_t>{{"ГОД", 2},
                                                                  {"ГОДА", 2},
                                                                  {"ЛЕТ", 3},
                                                                  {"НОМЕРА", 5},
                                                                  {"ПРОЦЕНТ", 4},
                                                                  {"ПРОЦЕНТОВ", 4},
                                                                  {"ЯНВАРЯ", 1}}));
  // Both variants of 1 and their forms under the 37 tags; plurnomn is not one.
  EXPECT_EQ(sorted(d.cardinal_words), (std::map<std::string, int32_t>{{"ОДИН", 1},
                                                                      {"ОДНА", 1},
                                                                      {"ОДНО", 1},
                                                                      {"ОДНОГО", 1},
                                                                      {"ОДНУ", 1},
                                                                      {"СЕМЬ", 7},
                                                                      {"СЕМЬЮ", 7}}));
  // Ordinals only through their singular forms, never the bare word.
  EXPECT_EQ(sorted(d.ordinal_words), (std::map<std::string, int32_t>{{"ПЕРВАЯ", 1}, {"ТЫСЯЧНОГО", 1000}}));
  // The value is the key of the order, a power of ten: ТЫСЯЧА gives 3, for 10^3. The ordinal
  // ТЫСЯЧНОГО above gives the number itself, 1000.
  EXPECT_EQ(sorted(d.order_words), (std::map<std::string, int32_t>{{"ТЫСЯЧА", 3}, {"ТЫСЯЧИ", 3}, {"ТЫСЯЧ", 3}}));

  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].first, LOG_INFO);
  EXPECT_EQ(log.lines()[0].second,
            "Transform dict is loaded. Supported features: SYMBOLS, SPECWORDS, MONTHS, NUMS, NUMORDERED, ORDERS, "
            "MORPHEMS, INVERSED NORMALIZATION");
}

TEST(TransformsDict, RefusedFilesLeaveTheDictionaryEmpty) {
  const struct {
    const char* member;
    const char* message;
  } cases[] = {
      {"missing.json", "num2words dict file not found: "},
      {"empty.json", "num2words dict file has no json format: "},
      {"unfinished.json", "num2words dict file has no json format: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    captured_log_t log;
    transforms_dict_t d;
    EXPECT_FALSE(d.load(dict_archive(), c.member));
    EXPECT_TRUE(d.symbols.empty());
    EXPECT_TRUE(d.units.empty());
    // The first two tables are read straight from the file, this one is derived, so both stages
    // are seen to have left nothing behind.
    EXPECT_TRUE(d.cardinal_words.empty());
    ASSERT_FALSE(log.lines().empty());
    // The reason is logged at debug level only; the caller learns of the refusal from the false
    // result.
    EXPECT_EQ(log.lines().back().first, LOG_DEBUG);
    EXPECT_EQ(log.lines().back().second, c.message + dict_archive() + "/" + c.member);
  }
}

// Number keys are read as std::stoi reads them: blanks and a sign before
// the digits, anything after them ignored; a key without digits is passed
// over.
TEST(TransformsDict, NumberKeysReadAsStringToInteger) {
  transforms_dict_t negative;
  ASSERT_TRUE(negative.load(dict_archive(), "key_negative.json"));
  EXPECT_EQ(sorted(negative.units), (std::map<int32_t, std::string>{{-3, "X"}}));
  // The derived table keeps the sign as well, so the word X leads back to -3 and not to 3.
  EXPECT_EQ(negative.cardinal_words.at("X"), -3);

  transforms_dict_t suffix;
  ASSERT_TRUE(suffix.load(dict_archive(), "key_suffix.json"));
  EXPECT_EQ(sorted(suffix.ordinals), (std::map<int32_t, std::string>{{12, "X"}}));

  transforms_dict_t blank;
  ASSERT_TRUE(blank.load(dict_archive(), "key_blank.json"));
  ASSERT_EQ(blank.orders.size(), 1u);
  EXPECT_THAT(blank.orders.at(3).names, ElementsAre("A", "B", "C"));
  EXPECT_EQ(blank.order_words.at("B"), 3);

  transforms_dict_t signs;
  ASSERT_TRUE(signs.load(dict_archive(), "key_signs.json"));
  // INT32_MIN is -2147483648, the smallest key that fits. One less, -2147483649, throws in the
  // out-of-range test below.
  EXPECT_EQ(sorted(signs.units), (std::map<int32_t, std::string>{
                                     {INT32_MIN, "MIN"}, {-7, "M7"}, {5, "P5"}, {8, "T8"}, {9, "E9"}}));
}

// A symbol is kept by its whole first character: "€" and "№" share their
// first byte and still name two symbols.
TEST(TransformsDict, SymbolKeysAreTheirFirstWholeCharacter) {
  transforms_dict_t d;
  ASSERT_TRUE(d.load(dict_archive(), "symbols.json"));
  EXPECT_EQ(sorted(d.symbols),
            (std::map<std::string, std::string>{{"#", "H"}, {"ж", "Z"}, {"€", "E"}, {"№", "N"}}));
}

// A key beyond int32 ends the load with std::out_of_range naming it; what
// was read before it stays, and nothing is derived from it.
TEST(TransformsDict, KeyBeyondInt32ThrowsKeepingWhatWasRead) {
  const struct {
    const char* member;
    const char* key;
    const char* section;
  } cases[] = {
      {"key_2pow31.json", "2147483648", "UNITS"},
      {"key_below_min.json", "-2147483649", "NUMORDERED"},
      {"key_huge.json", "99999999999", "UNITS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    transforms_dict_t d;
    try {
      // The result is not looked at, because these loads must end in the handler below; a normal
      // return is the failure.
      d.load(dict_archive(), c.member);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      // The whole text is compared, so the message has to name the archive, the member, the key as
      // written and its section.
      EXPECT_EQ(std::string(e.what()), "num2words dict file " + dict_archive() + "/" + c.member + ": key '" + c.key +
                                           "' of \"" + c.section + "\" is out of the int range");
    }
  }
  // The dictionaries of the loop are gone after each round, so a fresh one is loaded to look at
  // what a throwing load leaves behind.
  transforms_dict_t d;
  EXPECT_THROW(d.load(dict_archive(), "key_huge.json"), std::out_of_range);
  EXPECT_EQ(sorted(d.symbols), (std::map<std::string, std::string>{{"@", "A"}}));
  EXPECT_EQ(sorted(d.units), (std::map<int32_t, std::string>{{1, "X"}}));
  EXPECT_TRUE(d.ordinals.empty()) << "a section after the key is not read";
  // Unit 1 was read, yet its word X is missing here: the exception comes before any table is
  // derived.
  EXPECT_TRUE(d.cardinal_words.empty());
}

// The dictionary is read whole, so its member has a limit (16 MiB), refused
// by name before the member is read.
TEST(TransformsDict, DictionaryAboveItsLimitIsRefusedByName) {
  namespace fs = std::filesystem;
  // Blanks after the closing brace are still valid JSON, so they bring the golden text to exactly
  // 16 << 20 = 16777216 bytes without changing its content. The line feed added below makes the
  // other member 16777217 bytes, one too many.
  const std::string padded = std::string(golden_dict_json) + std::string((16 << 20) - std::strlen(golden_dict_json), ' ');
  const fs::path dir = fs::current_path() / "big_dict.src";
  // A run that was cut short may have left this directory, and its old files would be packed along
  // with the new ones.
  fs::remove_all(dir);
  write_file(dir / "num2words_ru.json", padded + "\n");
  write_file(dir / "fits.json", padded);
  const std::string archive = (fs::current_path() / "big_dict.zarc").string();
  fs::remove(archive);
  ASSERT_EQ(run_zarc({"pack", archive, dir.string()}), 0);
  // The loads below read the archive alone, so the two sources of 16 MiB each can go at once.
  fs::remove_all(dir);

  captured_log_t log;
  transforms_dict_t d;
  EXPECT_FALSE(d.load(archive, "num2words_ru.json"));
  EXPECT_TRUE(d.units.empty());
  ASSERT_FALSE(log.lines().empty());
  // The first line is compared, not the last: the size is reported before anything else that the
  // failed load may log.
  EXPECT_EQ(log.lines().front(),
            (std::pair<int, std::string>{LOG_ERROR, "Model file 'num2words_ru.json' has 16777217 bytes, more than the "
                                                    "16777216 bytes allowed"}));
  transforms_dict_t fits;
  ASSERT_TRUE(fits.load(archive, "fits.json"));
  // Two months, as in the golden dictionary: a member of exactly the limit is read in full.
  EXPECT_EQ(fits.months.size(), 2u);
}

// Builds a JSON text of about `bytes` bytes from numbered entries. The size is tested before each
// entry, so the text ends at or just past `bytes`, by less than one entry and its comma, and
// `close` comes on top. The comma goes in front of every entry but the first, which leaves none
// before the closing brackets. If `open` alone is long enough, no entry is added.
std::string repeated_entries(const std::string& open, const std::function<std::string(int)>& entry, size_t bytes,
                             const std::string& close) {
  std::string text = open;
  for (int i = 0; text.size() < bytes; ++i) text += (i > 0 ? "," : "") + entry(i);
  return text + close;
}

// A dictionary of each shape, 4 MiB of it, holds at most the stated multiple
// of its bytes while it is read and its tables built: they once took 50 to
// 75 times their bytes.
TEST(TransformsDict, DictionaryCostsAStatedMultipleOfItsBytes) {
  namespace fs = std::filesystem;
  constexpr size_t kBytes = size_t{4} << 20;
  // The shapes load different tables. Each unit key is a new number and makes an entry of its own,
  // while a symbol is kept by its first character: 1, 10 and 19 all land on "1", so 4 MiB of
  // symbols shrink to ten entries and the cost lies in the reading.
  const std::map<std::string, std::string> shapes = {
      {"units.json", repeated_entries(R"({"UNITS": {)", [](int i) { return "\"" + std::to_string(i) + "\":\"А\""; },
                                      kBytes, "}}")},
      {"symbols.json", repeated_entries(R"({"SYMBOLS": {)", [](int i) { return "\"" + std::to_string(i) + "\":\"Б\""; },
                                        kBytes, "}}")},
      {"months.json", repeated_entries(R"({"MONTHS": [)", [](int) { return std::string("\"В\""); }, kBytes, "]}")},
      {"morphems.json",
       repeated_entries(R"({"UNITS": {"1": "А"}, "MORPHEMS": {)",
                        [](int i) { return "\"" + std::to_string(i) + "\":{\"gent\":\"Г\"}"; }, kBytes, "}}")},
  };
  const fs::path dir = fs::current_path() / "shapes.src";
  fs::remove_all(dir);
  for (const auto& [name, text] : shapes) write_file(dir / name, text);
  const std::string archive = (fs::current_path() / "shapes.zarc").string();
  fs::remove(archive);
  ASSERT_EQ(run_zarc({"pack", archive, dir.string()}), 0);
  fs::remove_all(dir);
  for (const auto& [name, text] : shapes) {
    // The texts in shapes are alive during the whole loop. Taking the bytes held now and resetting
    // the peak right before the load keeps them out of the figure.
    const std::int64_t held = sonaro::testing::heap_bytes_held();
    sonaro::testing::reset_heap_peak();
    {
      // The inner scope ends the dictionary before the peak is read, so loading, deriving and
      // destroying all fall within the measured span.
      transforms_dict_t d;
      EXPECT_TRUE(d.load(archive, name)) << name;
    }
    const std::int64_t peak = sonaro::testing::heap_peak_bytes(held);
    // The bound uses the real length of the text, which runs slightly past kBytes.
    EXPECT_LE(peak, kJsonHeapPerByte * static_cast<std::int64_t>(text.size())) << name << ": " << peak << " bytes";
  }
}

TEST(TransformsDict, AcceptedOddFiles) {
  const struct {
    const char* member;
    const char* features;  // "" when no INFO line is expected
  } cases[] = {
      {"no_sections.json", ""},
      {"wrong_types.json", ""},
      {"only_spec.json", ", SPECWORDS"},
      {"unusable_units.json", ", NUMS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    captured_log_t log;
    transforms_dict_t d;
    EXPECT_TRUE(d.load(dict_archive(), c.member));
    // This holds for unusable_units.json too, although its log line lists NUMS: a listed feature
    // does not promise that any entry was kept.
    EXPECT_TRUE(d.units.empty());
    EXPECT_TRUE(d.symbols.empty());
    // An empty text begins with its terminating zero, so this is false for the rows that expect no
    // log line at all.
    if (*c.features) {
      ASSERT_EQ(log.lines().size(), 1u);
      // Every feature after SYMBOLS brings its own leading comma. Without symbols the list
      // therefore opens with one, as in "Supported features: , SPECWORDS, INVERSED NORMALIZATION".
      EXPECT_EQ(log.lines()[0].second, std::string("Transform dict is loaded. Supported features: ") + c.features +
                                           ", INVERSED NORMALIZATION");
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST(TransformsDict, KeysAtTheLimitsAndLineBreaks) {
  transforms_dict_t limits;
  ASSERT_TRUE(limits.load(dict_archive(), "key_max.json"));
  // 2147483647 is the largest key that fits, and 2147483648 already throws. Zero is an ordinary
  // key, not a sign of a failed conversion.
  EXPECT_EQ(sorted(limits.units), (std::map<int32_t, std::string>{{0, "Z"}, {2147483647, "X"}}));

  // Lines are joined without a separator, even inside a string.
  transforms_dict_t lines;
  ASSERT_TRUE(lines.load(dict_archive(), "lines.json"));
  EXPECT_EQ(lines.units.at(1), "ОДИН");
  EXPECT_THAT(lines.months, ElementsAre("МАЙ"));
}

TEST(TransformsDict, TiesGoToTheLargerNumberWhateverTheFileOrder) {
  transforms_dict_t d;
  ASSERT_TRUE(d.load(dict_archive(), "ties.json"));
  // Units sit in a hash table, so letting the last writer win would make the result depend on
  // iteration order. Choosing by value gives 300 for SAME however the entries are visited.
  EXPECT_EQ(d.cardinal_words.at("SAME"), 300);
  EXPECT_EQ(d.cardinal_words.at("A"), 3);
}

// Words are looked up with Ё as Е, so every derived table must hold them so:
// a form kept with Ё could never match.
TEST(TransformsDict, DerivedTablesHoldYoAsYe) {
  transforms_dict_t d;
  ASSERT_TRUE(d.load(dict_archive(), "yo.json"));
  EXPECT_EQ(d.forms.at("ТРИgent"), "ТРЁХ") << "the forms themselves stay as written";
  // ТРЁХ from forms appears here as ТРЕХ, still with the value 3. A lookup in this table has to
  // fold Ё to Е first.
  EXPECT_EQ(sorted(d.cardinal_words),
            (std::map<std::string, int32_t>{{"ТРИ", 3}, {"ТРЕХ", 3}, {"ЧЕТЫРЕ", 4}, {"ЧЕТЫРЕХ", 4}}));
  EXPECT_EQ(sorted(d.ordinal_words), (std::map<std::string, int32_t>{{"ЧЕТВЕРТАЯ", 4}, {"ЧЕТВЕРТОГО", 4}}));
  EXPECT_EQ(sorted(d.order_words), (std::map<std::string, int32_t>{{"ТЫСЯЧА", 3}, {"ТЫСЯЧИ", 3}, {"ТЫСЯЧЕ", 3}}));
  EXPECT_EQ(sorted(d.word_kinds), (std::map<std::string, int32_t>{{"ГОД", 2}, {"ГОДЕ", 2}}));
}

TEST(TransformsDict, GeneratedRussianDictionary) {
  const auto d = load_dict("num2words_ru.json");
  EXPECT_EQ(d->units.size(), 37u);  // 0..19, eight tens, nine hundreds
  EXPECT_EQ(d->months.size(), 12u);
  EXPECT_THAT(d->orders.at(3).names, ElementsAre("ТЫСЯЧА", "ТЫСЯЧИ", "ТЫСЯЧ"));
  // All of these but ВОСЕМЬСОТ are inflected, so they show that a form leads back to the number of
  // its base word: ПЯТЬЮДЕСЯТЬЮ, the instrumental, gives 50.
  const std::map<std::string, int32_t> cardinals = {{"ОДНОЙ", 1},   {"ДВУМЯ", 2},         {"ВОСЬМИ", 8},
                                                    {"СОРОКА", 40}, {"ПЯТЬЮДЕСЯТЬЮ", 50}, {"ДВУХСОТ", 200},
                                                    {"ВОСЕМЬСОТ", 800}};
  // at() throws for a word that is absent, which ends the test as failed; the streamed word helps
  // only when the value differs.
  for (const auto& [word, value] : cardinals) EXPECT_EQ(d->cardinal_words.at(word), value) << word;
  const std::map<std::string, int32_t> ordinals = {{"ТРЕТЬЕГО", 3}, {"СОРОКОВАЯ", 40}, {"ТЫСЯЧНОЕ", 1000}, {"ВТОРОМУ", 2}};
  for (const auto& [word, value] : ordinals) EXPECT_EQ(d->ordinal_words.at(word), value) << word;
  // One word for each kind: a month in the genitive is 1, a singular form of the year 2, its
  // plural ЛЕТ 3, percent 4 and number 5. ГОДУ and ЛЕТ both belong to ГОД and still differ in
  // kind.
  EXPECT_EQ(d->word_kinds.at("ДЕКАБРЯ"), 1);
  EXPECT_EQ(d->word_kinds.at("ГОДУ"), 2);
  EXPECT_EQ(d->word_kinds.at("ЛЕТ"), 3);
  EXPECT_EQ(d->word_kinds.at("ПРОЦЕНТОВ"), 4);
  EXPECT_EQ(d->word_kinds.at("НОМЕРОМ"), 5);
  // 9 stands for 10^9. The result is the order, since the number itself would not fit in int32.
  EXPECT_EQ(d->order_words.at("МИЛЛИАРДОВ"), 9);
  EXPECT_EQ(d->symbols.at("€"), "ЕВРО");
}

}  // namespace
}  // namespace sonaro::testing
