// The vocabulary extensions: the ".dic" word list, the language-aware
// extension's construction and word transformation, and a language-model
// component that spells its vocabulary through one.
//
// Data: num2words_ru.json comes from tools/text/make_num2words_ru.py (in the
// text module's tests/data); translit_en.bpe, translit_ru.bpe, translit.numpy
// and translit_expected.tsv (PyTorch's transliterations) from
// tools/lm/make_translit_fixture.py. Expected variants elsewhere follow the
// worked examples of the transformation rules, written out by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/core/tests/refused_setting_values.h"
#include "sonaro/lm/bpe_cache.h"
#include "sonaro/lm/lm_component.h"
#include "sonaro/lm/lm_ext_dict.h"
#include "sonaro/lm/lm_ext_lang_list.h"
#include "sonaro/lm/lm_ext_settings.h"
#include "sonaro/lm/lm_ext_simple.h"
#include "sonaro/text/text_transformer.h"
#include "support/lm_test_components.h"
#include "support/lm_test_files.h"

namespace sonaro {
namespace {

using ::testing::ElementsAre;

// Builds vocabulary extensions from JSON settings and a small archive, and compares the variants
// they give for single words with written-out answers. Each LmExt test makes its own extension, so
// cached words do not carry over between tests, while the archive is shared and read only. The
// tests go from the parts (word list, language tags, settings) to whole-word transformation, the
// variant cap and the transliteration network. The last fixture loads a complete language-model
// component and checks the token ids its vocabulary ends up with, also while several threads use
// one extension. Blanks inside the variants are part of the expected result wherever a test does
// not squeeze them.
const char* const kExtPrefix = "components/base/processors/ext_dict/";

// Reads from the text module's test data in the source tree, not from the directory
// lm_test::data_path points to.
std::string ext_text_data(const std::string& name) {
  return lm_test::read_bytes(std::string(SONARO_SOURCE_DIR) + "/sonaro/text/tests/data/" + name);
}

// Runs of blanks as one, none at the ends.
std::string ext_squeeze(const std::string& text) {
  // Extraction with >> drops leading and trailing blanks too, so tests use this where the words
  // matter; tests about the blanks themselves compare the raw string.
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

using ext_log_t = lm_test::log_recorder_t;
using lm_test::thrown_text;
using lm_test::tree_words;

// One archive for the whole file: dictionaries, the transliteration models
// and a Russian character model ("base.bpe", the target language's model).
class LmExt : public ::testing::Test {
 protected:
  // The same bytes go in as "translit_ru.bpe" and "base.bpe", so the network's output model and
  // the target model number their tokens alike.
  static void SetUpTestSuite() {
    const std::string ru_model = lm_test::read_bytes(lm_test::data_path("translit_ru.bpe"));
    archive = new std::string(testing::make_archive(
        "ext.zarc", {{"num2words_ru.json", ext_text_data("num2words_ru.json")},
                     {"plus.json", R"({"SYMBOLS": {"+": "плюс"}})"},
                     {"translit_en.bpe", lm_test::read_bytes(lm_test::data_path("translit_en.bpe"))},
                     {"translit_ru.bpe", ru_model},
                     {"translit.numpy", lm_test::read_bytes(lm_test::data_path("translit.numpy"))},
                     {"en_words.dic", "london\tЛОНДОН\nparis\tПАРИЖ\n"},
                     {"base.bpe", ru_model}}));
    // An assertion here only leaves this function, but it reports the broken archive before every
    // test fails for a reason that is harder to read.
    ASSERT_FALSE(archive->empty());
  }
  static void TearDownTestSuite() { delete archive; }

  // An extension of component "base" with the ext_dict settings `json`.
  static std::shared_ptr<lm_ext_dict_t> make_ext(const std::string& json) {
    // The settings are spliced in as text, so the argument has to be one complete JSON object. The
    // four closing braces end processors, base, components and the outer object, the same nesting
    // that kExtPrefix spells as a path.
    auto config = config_from(R"({"components": {"base": {"processors": {"ext_dict": )" + json + "}}}}");
    return std::make_shared<lm_ext_dict_t>(config, *archive, kExtPrefix);
  }

  // Owned by the suite: allocated in SetUpTestSuite, released in TearDownTestSuite, and only
  // dereferenced in between.
  static std::string* archive;
};
std::string* LmExt::archive = nullptr;

TEST_F(LmExt, WordListParsing) {
  // Each line of the list is one parsing rule, with its effect noted beside it.
  const std::string path = testing::make_archive(
      "words.zarc", {{"w.dic",
                      "кот\tKOT\n"
                      "один\n"                 // one column
                      "\n"                     // empty
                      "\t\t\n"                 // tabs only
                      "два\tDVA\nдва\tTWO\n"   // the later value wins
                      "три\tTRI\r\n"           // the carriage return stays in the value
                      "пес\t\tPES\textra\n"    // a run of tabs is one separator
                      "\tлев\tLEV\n"           // a leading tab makes no empty column
                      "Ёж\tYOZH"}});           // no final line feed
  ext_log_t log;
  lm_ext_simple_t list(path, "w.dic");
  // Ten lines give six entries: the one-column, empty and tabs-only lines add nothing, and the two
  // lines for "два" share one entry.
  EXPECT_EQ(list.size(), 6);
  EXPECT_TRUE(log.has(LOG_INFO, "EXT DICT: w.dic is ready. Words count: 6"));
  // Keys are stored in upper case, which is how "кот" and "Кот!?" reach the same entry.
  EXPECT_EQ(list.words.count("КОТ"), 1u);
  const struct {
    const char* word;
    int32_t code;
    const char* part;
  } cases[] = {
      {"кот", -1, "KOT"},     {"кот.", -1, "KOT"}, {"Кот!?", -1, "KOT"}, {"два", -1, "TWO"},
      {"три", -1, "TRI\r"},   {"пес", -1, "PES"},  {"лев", -1, "LEV"},   {"ёж", -1, "YOZH"},
      {"один", 0, "один"},    {".кот", 0, ".кот"}, {"еж", 0, "еж"},      {"", 0, ""},
  };
  // A hit has code -1 and the listed value as its part; a miss has code 0 and gives the word back
  // as its only part. Trailing punctuation is ignored ("кот." hits) but leading punctuation is not
  // (".кот" misses), and "еж" does not stand for "ёж".
  for (const auto& c : cases) {
    const word_transform_t t = list.transcribe(c.word);
    EXPECT_EQ(t.text, c.word);
    EXPECT_EQ(t.code, c.code) << c.word;
    EXPECT_THAT(t.parts, ElementsAre(c.part)) << c.word;
  }
  // After clear() the list still answers, and a former hit turns into an ordinary miss.
  list.clear();
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.transcribe("кот").code, 0);

  // A missing list is no error.
  lm_ext_simple_t missing(path, "none.dic");
  EXPECT_EQ(missing.size(), 0);
  EXPECT_TRUE(log.has(LOG_INFO, "EXT DICT: WARNING Dict file not found: none.dic"));
}

TEST(LmExtLangList, TagsToIds) {
  const auto config = config_from(R"({"a": "en_US,xx", "b": "ru_RU,,en_US,", "c": "MULTI", "d": "", "e": "en_us"})");
  const struct {
    const char* key;
    std::vector<int32_t> ids;
  } cases[] = {{"a", {2, 0}}, {"b", {1, 2}}, {"c", {-1}}, {"d", {}}, {"e", {0}}, {"absent", {7, 8}}};
  // An unknown tag gives 0 and so does one in the wrong case ("en_us"); MULTI gives -1; empty
  // fields between or after commas are skipped. The default {7, 8} is used only when the key is
  // absent: a key with an empty value gives an empty list.
  for (const auto& c : cases) EXPECT_EQ(get_lang_list(*config, c.key, {7, 8}), c.ids) << c.key;
}

TEST_F(LmExt, FeaturesFollowTheNumbersDictionary) {
  {
    ext_log_t log;
    // No target_lang is set, so this also pins the default target, ru_RU with id 1. Loading the
    // dictionary switches on e-mail reading and number words together.
    const auto ext = make_ext(R"({"morphems_dict": "num2words_ru.json"})");
    EXPECT_EQ(ext->target_lang, 1);
    EXPECT_TRUE(ext->email);
    ASSERT_TRUE(ext->num2words);
    EXPECT_EQ(ext->num2words->kind(), 1);
    // No word list is configured, so the extension counts no words although it has working
    // features.
    EXPECT_EQ(ext->size(), 0);
    EXPECT_TRUE(ext->support_langs.empty());
    EXPECT_TRUE(ext->lang2lang.empty());
    EXPECT_TRUE(log.has(LOG_INFO, "LM comp extending is initialized for lang: ru_RU"));
    EXPECT_TRUE(log.has(LOG_INFO, "LM comp extending: supported features: email, num2words"));
    EXPECT_TRUE(log.has(LOG_INFO,
                        "WARNING: LM comp extending: Extending from another languages by lang2lang is not "
                        "suppoprted. Target LANG ru_RU"));
  }
  {
    ext_log_t log;
    // An absent dictionary is only a warning. Both features stay off, but transforms_dict and
    // regexes must still exist.
    const auto ext = make_ext(R"({"target_lang": "en_US", "morphems_dict": "absent.json"})");
    EXPECT_EQ(ext->target_lang, 2);
    EXPECT_FALSE(ext->email);
    EXPECT_FALSE(ext->num2words);
    ASSERT_TRUE(ext->transforms_dict);
    ASSERT_TRUE(ext->regexes);
    EXPECT_TRUE(log.has(LOG_INFO, "WARNING: LM comp extending: morphems file not found for lang: en_US"));
    EXPECT_TRUE(log.has(LOG_INFO, "WARNING: LM comp extending: no supported features"));
  }
  // A loaded dictionary needs a numbers-to-words transformer for the target.
  EXPECT_EQ(thrown_text<incorrect_use_exception>(
                [] { make_ext(R"({"target_lang": "en_US", "morphems_dict": "num2words_ru.json"})"); }),
            "en_US num2words processor is not implemented");
  // "xx" has no language id of its own, so it fails with another message than en_US, which is a
  // known language (id 2) without a transformer.
  EXPECT_EQ(thrown_text<incorrect_use_exception>(
                [] { make_ext(R"({"target_lang": "xx", "morphems_dict": "num2words_ru.json"})"); }),
            "Check language parameters");
}

TEST_F(LmExt, Lang2LangRecords) {
  {
    // en_US: a word list but no models; xx (id 0): nothing at all.
    ext_log_t log;
    // Settings name the list without its extension: "en_words" finds the member "en_words.dic".
    // Models and networks below are named in the same way.
    const auto ext = make_ext(R"({"support_langs": "en_US,xx", "en_US": {"dict": "en_words"}})");
    // support_langs keeps every configured id in the order written, 0 for the unknown tag
    // included, while lang2lang holds only the languages that got something to work with.
    EXPECT_EQ(ext->support_langs, (std::vector<int32_t>{2, 0}));
    ASSERT_EQ(ext->lang2lang.size(), 1u);
    const lang2lang_t& en = ext->lang2lang.at(2);
    ASSERT_TRUE(en.dict);
    EXPECT_EQ(en.dict->size(), 2);
    EXPECT_FALSE(en.nn);
    EXPECT_FALSE(en.in_model);
    EXPECT_FALSE(en.out_model);
    // The default when the settings give no max_len.
    EXPECT_EQ(en.max_len, 15);
    // en_US gets this warning as well, although its word list alone is enough to keep it in
    // lang2lang and in the list of supported processors.
    EXPECT_TRUE(log.has(LOG_INFO, "WARNING: LM comp extending: lang2lang bpe models or nn not found for lang: "
                                  "en_US to ru_RU"));
    EXPECT_TRUE(log.has(LOG_INFO, "WARNING: LM comp extending: lang2lang bpe models or nn not found for lang: "
                                  "UNDEFINED to ru_RU"));
    EXPECT_TRUE(log.has(LOG_INFO, "LM comp extending: supported lang2lang processors: en_US "));
  }
  {
    // max_len is written as a JSON string and still ends up as the number 4.
    const auto ext = make_ext(R"({"support_langs": "en_US", "en_US": {"in_model": "translit_en",
        "out_model": "translit_ru", "nn": "translit", "max_len": "4"}})");
    const lang2lang_t& en = ext->lang2lang.at(2);
    EXPECT_TRUE(en.nn && en.in_model && en.out_model);
    EXPECT_EQ(en.max_len, 4);
    // The word list object exists even when no "dict" is set: it is empty, not null, so it can be
    // dereferenced here.
    EXPECT_EQ(en.dict->size(), 0);
  }
  // A missing network file is like missing models.
  EXPECT_TRUE(make_ext(R"({"support_langs": "en_US", "en_US": {"in_model": "translit_en",
        "out_model": "translit_ru", "nn": "absent"}})")->lang2lang.empty());
  // The tail closes the quoted value, the en_US object and the settings object, so the value must
  // not contain a quote or backslash of its own.
  const auto with_max_len = [](const std::string& value) {
    return make_ext(R"({"support_langs": "en_US", "en_US": {"in_model": "translit_en",
        "out_model": "translit_ru", "nn": "translit", "max_len": ")" + value + "\"}}");
  };
  // Text that is no number surfaces as std::invalid_argument, whereas a number outside the range
  // below is a runtime_exception that names the setting.
  EXPECT_EQ(thrown_text<std::invalid_argument>([&] { with_max_len("many"); }), "invalid stoi argument");
  // Outside its declared range (the int range too), refused by its path as written.
  for (const numeric_setting_t& setting : kLmExtSettings) {
    // The helper always writes the key max_len, while the message is searched for setting.key, so
    // the two agree for a setting of that name.
    for (const std::string& refused : testing::refused_setting_values(setting)) {
      // Only the first 40 characters have to appear in the message, and the searched text ends
      // without a closing quote, so a longer value may be shown in full or shortened.
      const std::string written = refused.substr(0, 40);
      EXPECT_NE(thrown_text<runtime_exception>([&] { with_max_len(refused); })
                    .find("\"" + std::string(kExtPrefix) + "en_US/" + std::string(setting.key) + "\": \"" + written),
                std::string::npos)
          << refused;
    }
  }
}

TEST_F(LmExt, EmailIsSpelledAndCached) {
  // No transliteration is configured, so the Latin parts of the address come out unchanged.
  const auto ext = make_ext(R"({"morphems_dict": "num2words_ru.json"})");
  {
    ext_log_t log;
    const word_transform_t r = ext->transcribe("ivan@mail.ru");
    EXPECT_EQ(r.text, "ivan@mail.ru");
    EXPECT_EQ(r.code, -1);
    // The first variant speaks the "@" and the dot, the second leaves them out. Both keep the
    // leading blank that comes from joining onto an empty start.
    EXPECT_THAT(r.parts, ElementsAre(" ivan СОБАКА mail ТОЧКА ru", " ivan mail ru"));
    // The two blanks after "to" are the message's own and the leading one of the variant.
    EXPECT_TRUE(log.has(LOG_DEBUG, "Word transformation: ivan@mail.ru to  ivan СОБАКА mail ТОЧКА ru"));
  }
  EXPECT_EQ(ext->cache.size(), 1u);
  // A fresh recorder: working the address out again would log the transformation line, so an empty
  // log shows that the second answer came from the cache.
  ext_log_t log;
  const word_transform_t again = ext->transcribe("ivan@mail.ru");
  EXPECT_THAT(again.parts, ElementsAre(" ivan СОБАКА mail ТОЧКА ru", " ivan mail ru"));
  EXPECT_EQ(again.code, -1);
  EXPECT_TRUE(log.lines->lines.empty());

  // A token with digits is read through the number words (first variant).
  const word_transform_t digits = ext->transcribe("a2@b.ru");
  ASSERT_EQ(digits.parts.size(), 2u);
  // The digit 2 has the forms ДВА and ДВЕ, and which of them comes first is left open.
  EXPECT_THAT(ext_squeeze(digits.parts[0]), ::testing::AnyOf("a ДВА СОБАКА b ТОЧКА ru", "a ДВЕ СОБАКА b ТОЧКА ru"));
  EXPECT_EQ(digits.parts[0].substr(0, 4), "  a ");  // the rebuilt token's blank, then the variant's own
  EXPECT_THAT(ext_squeeze(digits.parts[1]), ::testing::AnyOf("a ДВА b ru", "a ДВЕ b ru"));

  ext->clear();
  EXPECT_TRUE(ext->cache.empty());
  // clear() must bring back the initial bucket count as well as drop the entries, so a cache that
  // once grew large does not keep its table. The load factor must be 1.0, the standard container's
  // default.
  EXPECT_EQ(ext->cache.bucket_count(), make_ext("{}")->cache.bucket_count());
  EXPECT_FLOAT_EQ(ext->cache.max_load_factor(), 1.0f);
}

TEST_F(LmExt, CompoundsAndPhones) {
  const auto ext = make_ext(R"({"morphems_dict": "num2words_ru.json"})");
  // The hyphen becomes a blank; the result differs from the word, so it is the answer.
  const word_transform_t city = ext->transcribe("санкт-петербург");
  EXPECT_THAT(city.parts, ElementsAre(" санкт петербург"));
  // A rewritten compound has code 1, unlike the e-mail address and the word-list hit, which have
  // -1.
  EXPECT_EQ(city.code, 1);

  // A telephone number is not split at its blanks and hyphens: its readings
  // are whole (a combination of pieces would end with a blank).
  const word_transform_t phone = ext->transcribe("+7 (000) 000-00-00");
  EXPECT_EQ(phone.code, 1);
  // There has to be more than one reading; only the first is pinned below.
  ASSERT_GT(phone.parts.size(), 1u);
  EXPECT_NE(phone.parts[0].back(), ' ');
  // The plus, the seven and then ten separate zeros: the groups 000, 000, 00 and 00 are read digit
  // by digit here.
  EXPECT_EQ(ext_squeeze(phone.parts[0]), "ПЛЮС СЕМЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ");
}

TEST_F(LmExt, EightCombinationsFirstPieceFastest) {
  // plus.json knows only the symbol "+", so each piece has exactly two variants, and no number
  // words add to the count.
  const auto ext = make_ext(R"({"morphems_dict": "plus.json"})");
  // The silent variant comes first. The dropped "+" leaves its blank behind, hence two blanks
  // between "a" and "b".
  EXPECT_THAT(ext->num_lit_combo("a+b"), ElementsAre(" a  b", " a плюс b"));
  // The word splits at the blank and the underscore into a+b, c+d and e+f, giving 2 x 2 x 2 = 8
  // results. The index works as a binary number with the first piece as its lowest bit: result 5
  // (101) speaks the plus in the first and third pieces and not in the second.
  const word_transform_t r = ext->transcribe("a+b c+d_e+f");
  EXPECT_EQ(r.text, "a+b c+d_e+f");
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.parts, ElementsAre(" a  b  c  d  e  f ", " a плюс b  c  d  e  f ", " a  b  c плюс d  e  f ",
                                   " a плюс b  c плюс d  e  f ", " a  b  c  d  e плюс f ",
                                   " a плюс b  c  d  e плюс f ", " a  b  c плюс d  e плюс f ",
                                   " a плюс b  c плюс d  e плюс f "));
  // The pieces are cached, the combination is not.
  EXPECT_EQ(ext->cache.size(), 3u);
}

TEST_F(LmExt, NumberBlanks) {
  const auto ext = make_ext(R"({"morphems_dict": "num2words_ru.json"})");
  // One blank from the empty start, one per digit for the empty literal.
  const std::vector<std::string> twelve = ext->num_lit_combo("12");
  ASSERT_FALSE(twelve.empty());
  // Every variant must have exactly three blanks in front: one for the start and two for the
  // digits 1 and 2.
  for (const std::string& v : twelve) {
    ASSERT_GT(v.size(), 3u);
    EXPECT_EQ(v.substr(0, 3), "   ") << v;
    EXPECT_NE(v[3], ' ') << v;
    EXPECT_EQ(ext_squeeze(v), "ДВЕНАДЦАТЬ") << v;
  }
  // Letters, then digits, then a symbol spoken or silent.
  const std::vector<std::string> mixed = ext->num_lit_combo("ab7+");
  // The digit 7 has a single reading here, so the two variants come from the "+" alone.
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].substr(0, 5), " ab  ");
  EXPECT_EQ(mixed[0].back(), ' ');  // the silent symbol
  EXPECT_EQ(ext_squeeze(mixed[0]), "ab СЕМЬ");
  EXPECT_EQ(ext_squeeze(mixed[1]), "ab СЕМЬ ПЛЮС");
}

TEST_F(LmExt, DigitsWithoutNumbersDictionaryStayLetters) {
  const auto ext = make_ext(R"({"morphems_dict": "absent.json"})");
  // Without a numbers dictionary digits are collected like letters, so "12" is one piece with one
  // leading blank, against the three blanks in NumberBlanks.
  ASSERT_FALSE(ext->num2words);
  EXPECT_THAT(ext->num_lit_combo("12"), ElementsAre(" 12"));
  const struct {
    const char* word;
    const char* part;
  } cases[] = {
      {"abc12", " abc12"},
      {"a1-b2", " a1 b2"},
      {"ivan@mail.ru", " ivan@mail.ru"},
      // No transformer to read it whole: split, each piece followed by a blank.
      {"+7 (000) 000-00-00", " +7  (000)  000  00  00 "},
  };
  // E-mail reading depends on the dictionary too, so the address stays whole. The telephone number
  // falls apart into +7, (000), 000, 00 and 00, and each piece brings a blank in front and one
  // behind.
  for (const auto& c : cases) EXPECT_THAT(ext->transcribe(c.word).parts, ElementsAre(c.part)) << c.word;
}

TEST_F(LmExt, VariantsAreCapped) {
  const auto ext = make_ext(R"({"morphems_dict": "plus.json"})");
  // Eleven symbols: 2^11 variants, 1024 kept, the first ones in order.
  const std::string word = "a+b+c+d+e+f+g+h+i+j+k+l";
  {
    ext_log_t log;
    const std::vector<std::string> v = ext->num_lit_combo(word);
    // 2^11 = 2048 variants are cut to 1024, inside a single call on a single piece.
    ASSERT_EQ(v.size(), lm_ext_dict_t::max_word_variants);
    EXPECT_EQ(ext_squeeze(v[0]), "a b c d e f g h i j k l");
    EXPECT_EQ(ext_squeeze(v[1]), "a плюс b c d e f g h i j k l");
    // Index 1023 has its ten lowest bits set, so the first ten symbols are spoken and the eleventh
    // is silent. Variants that speak the eleventh start at index 1024 and are the ones dropped.
    EXPECT_EQ(ext_squeeze(v[1023]), "a плюс b плюс c плюс d плюс e плюс f плюс g плюс h плюс i плюс j плюс k l");
    EXPECT_TRUE(log.has_containing(LOG_INFO, "NUM LIT COMBO: WARNING too many variants for word " + word));
  }
  {
    // Eleven compound pieces of two variants each.
    ext_log_t log;
    // No piece comes near the cap by itself; only their product, again 2048, passes it. This
    // reaches the limit in the combining of pieces, which logs a message of its own.
    const std::string compound = "a+b c+d e+f g+h i+j k+l m+n o+p q+r s+t u+v";
    const word_transform_t r = ext->transcribe(compound);
    ASSERT_EQ(r.parts.size(), lm_ext_dict_t::max_word_variants);
    EXPECT_EQ(ext_squeeze(r.parts[0]), "a b c d e f g h i j k l m n o p q r s t u v");
    EXPECT_EQ(ext_squeeze(r.parts[1]), "a плюс b c d e f g h i j k l m n o p q r s t u v");
    EXPECT_TRUE(log.has_containing(LOG_INFO, "Word transformation: WARNING too many variants for word " + compound));
  }
  // Below the cap nothing is dropped or logged.
  ext_log_t log;
  // Ten symbols give 2^10 = 1024 variants, exactly the cap, which must not count as too many.
  EXPECT_EQ(ext->num_lit_combo("a+b+c+d+e+f+g+h+i+j+k").size(), 1024u);
  EXPECT_FALSE(log.has_containing(LOG_INFO, "WARNING too many variants"));
}

TEST_F(LmExt, CombineVariants) {
  // The flag has to be written on both outcomes: it is still true when the last call below starts,
  // and that uncut result must set it back to false.
  bool truncated = true;
  // Joining always puts a blank between the two sides, so an empty start yields a leading blank.
  EXPECT_THAT(combine_variants({""}, {"12"}), ElementsAre(" 12"));
  // The left side varies fastest, which gives the first piece the lowest bit in the combinations
  // above.
  EXPECT_THAT(combine_variants({"p", "q"}, {"1", "2"}), ElementsAre("p 1", "q 1", "p 2", "q 2"));
  // An empty right side leaves the left one as it is, but an empty left side gives nothing at all,
  // so a chain of joins has to begin with {""} and not with {}.
  EXPECT_THAT(combine_variants({"p", "q"}, {}), ElementsAre("p", "q"));
  EXPECT_TRUE(combine_variants({}, {"1"}).empty());
  // Four combinations with room for three: the last one, "q 2", is lost and the flag reports it.
  EXPECT_THAT(combine_variants({"p", "q"}, {"1", "2"}, 3, truncated), ElementsAre("p 1", "q 1", "p 2"));
  EXPECT_TRUE(truncated);
  // One combination with room for one is a full result, not a cut one.
  EXPECT_THAT(combine_variants({"p"}, {"1"}, 1, truncated), ElementsAre("p 1"));
  EXPECT_FALSE(truncated);
}

TEST_F(LmExt, WordListsComeFirstAndAreNotCached) {
  const auto ext = make_ext(R"({"morphems_dict": "num2words_ru.json", "support_langs": "en_US",
      "en_US": {"dict": "en_words"}})");
  ext_log_t log;
  const word_transform_t r = ext->transcribe("London");
  // The listed word is "london"; the lookup ignores case, so "London" finds it. The value is
  // returned as listed, without the leading blank of built variants.
  EXPECT_EQ(r.code, -1);
  EXPECT_THAT(r.parts, ElementsAre("ЛОНДОН"));
  EXPECT_TRUE(ext->cache.empty());
  EXPECT_TRUE(log.has(LOG_DEBUG, "Word from dict London to ru_RU ЛОНДОН"));
  // Inside a compound each listed token is replaced.
  const word_transform_t pair = ext->transcribe("paris-london");
  // Single blanks and none in front: the result has the listed words in place of the tokens,
  // unlike " санкт петербург", which is put together from pieces.
  EXPECT_THAT(pair.parts, ElementsAre("ПАРИЖ ЛОНДОН"));
  EXPECT_TRUE(log.has(LOG_DEBUG, "Word transformation: paris-london to ПАРИЖ ЛОНДОН from dict g2p"));
}

TEST_F(LmExt, NetworkTransliterationMatchesPyTorch) {
  // Each row holds a word, the max_len to use and the expected transliteration, separated by tabs.
  std::ifstream in(lm_test::data_path("translit_expected.tsv"));
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string x; std::getline(s, x, '\t');) f.push_back(x);
    // getline yields no field after a final tab, so a row with an empty expectation arrives with
    // two fields and gets the third back here.
    if (f.size() == 2) f.emplace_back();  // the pad id came first
    ASSERT_EQ(f.size(), 3u) << line;
    ++rows;
    const std::string& word = f[0];
    const std::string& expected = f[2];
    SCOPED_TRACE(word + " max_len " + f[1]);
    // max_len is a construction setting, so every row needs its own extension; this also starts
    // each row with an empty cache.
    const auto ext = make_ext(R"({"support_langs": "en_US", "en_US": {"in_model": "translit_en",
        "out_model": "translit_ru", "nn": "translit", "max_len": ")" + f[1] + "\"}}");
    ext_log_t log;
    // The network is asked directly first and then through transcribe(), so a failure shows which
    // of the two steps is wrong.
    EXPECT_EQ(ext->lang2lang_translit(ext->lang2lang.at(2), word), expected);
    const word_transform_t r = ext->transcribe(word);
    EXPECT_EQ(r.code, 1);
    // An empty transliteration is logged as an error and the word itself becomes the only part,
    // still with code 1.
    if (expected.empty()) {
      EXPECT_THAT(r.parts, ElementsAre(word));
      EXPECT_TRUE(log.has(LOG_ERROR, "lang2lang: Receive empty translit from lang2lang for word " + word));
    } else {
      EXPECT_THAT(r.parts, ElementsAre(expected));
      EXPECT_TRUE(log.has(LOG_DEBUG, "Word transformation: " + word + " to " + expected + " from NN g2p"));
    }
  }
  // If the file could not be opened the loop would not run once and the test would pass without
  // checking anything.
  EXPECT_GE(rows, 5);
}

TEST_F(LmExt, TokensOfOtherScriptsAreNotTransliterated) {
  const auto ext = make_ext(R"({"morphems_dict": "num2words_ru.json", "support_langs": "en_US",
      "en_US": {"in_model": "translit_en", "out_model": "translit_ru", "nn": "translit"}})");
  // Number words are Cyrillic; only the Latin runs of an address are transliterated.
  const word_transform_t r = ext->transcribe("ivan@mail.ru");
  // The spoken words СОБАКА and ТОЧКА pass through untouched between the transliterated runs. The
  // leading blank seen without a network is gone.
  EXPECT_THAT(r.parts, ElementsAre("ИВАН СОБАКА МАИЛ ТОЧКА РУ", "ИВАН МАИЛ РУ"));
  EXPECT_EQ(ext_squeeze(ext->transcribe("12").parts.at(0)), "ДВЕНАДЦАТЬ");
  // The source model cannot spell a digit-free token with other letters.
  ext_log_t log;
  // Called directly, since this is the function's own answer for letters its source model lacks:
  // an empty string and an error line.
  EXPECT_EQ(ext->lang2lang_translit(ext->lang2lang.at(2), "ёж"), "");
  EXPECT_TRUE(log.has(LOG_ERROR, "lang2lang: Cannot receive graphem ids for word ёж"));
}

// ---- through the language-model component ----

const char* const kExtArpa =
    "\\data\\\nngram 1=7\n\n"
    "\\1-grams:\n-1.0 <unk>\n-99 <s>\n-1.5 </s>\n-0.5 кот\n-0.6 12\n-0.7 hello\n-0.8 ivan@mail.ru\n\n\\end\\\n";

// The ids of translit_ru.bpe: marker 1, А..Я 2..33, Ё 34; a blank starts a new word.
std::vector<int16_t> ext_ru_spelling(const std::u32string& text) {
  // "КОТ" becomes 1, 12, 16, 20: the marker, then each letter's distance from А plus 2. Ё lies
  // outside the А..Я block in Unicode and needs its own case. Only Cyrillic capitals and blanks
  // may be passed; the formula gives meaningless ids for anything else.
  std::vector<int16_t> ids{1};
  for (const char32_t c : text) {
    if (c == U' ') {
      ids.push_back(1);
    } else {
      ids.push_back(static_cast<int16_t>(c == U'Ё' ? 34 : c - U'А' + 2));
    }
  }
  return ids;
}

// Sets the same features as the tests above, now read by the component from its own configuration
// under the name "base".
const char* const kExtComponentConfig = R"({"components": {"base": {"processors": {"ext_dict": {
    "morphems_dict": "num2words_ru.json", "support_langs": "en_US",
    "en_US": {"in_model": "translit_en", "out_model": "translit_ru", "nn": "translit", "max_len": "4"}}}}}})";

class LmExtComponent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The language model itself is converted from kExtArpa while the fixture is set up, so its
    // word list can be changed in this file.
    std::map<std::string, std::string> members = {
        {"num2words_ru.json", ext_text_data("num2words_ru.json")},
        {"translit_en.bpe", lm_test::read_bytes(lm_test::data_path("translit_en.bpe"))},
        {"translit_ru.bpe", lm_test::read_bytes(lm_test::data_path("translit_ru.bpe"))},
        {"translit.numpy", lm_test::read_bytes(lm_test::data_path("translit.numpy"))},
        {"base.bpe", lm_test::read_bytes(lm_test::data_path("translit_ru.bpe"))},
        {"base.lm.bin", lm_test::arpa_to_binary(kExtArpa, "ext.lm.bin")}};
    model = new std::string(testing::make_archive("ext_model.zarc", members));
    ASSERT_FALSE(model->empty());
  }
  static void TearDownTestSuite() {
    delete model;
  }
  static std::shared_ptr<lm_component_t> load_base() {
    auto params = std::make_shared<lm_extra_params_t>();
    params->lm_name = "base";
    return std::make_shared<lm_component_t>("base", *model, config_from(kExtComponentConfig), params);
  }
  static std::string* model;
};
std::string* LmExtComponent::model = nullptr;

TEST_F(LmExtComponent, VocabularyGetsSpokenVariants) {
  const auto c = load_base();
  ASSERT_TRUE(c->lextree);
  // Maps word ids to the token sequences found in the search tree, which is what a decoder would
  // really match.
  const auto words = tree_words(*c->lextree);
  std::map<std::string, std::vector<std::vector<int16_t>>> expected = {
      {"кот", {ext_ru_spelling(U"КОТ")}},
      {"12", {ext_ru_spelling(U"ДВЕНАДЦАТЬ")}},
      {"hello", {ext_ru_spelling(U"ХЕЛЛО")}},
      {"ivan@mail.ru", {ext_ru_spelling(U"ИВАН СОБАКА МАИЛ ТОЧКА РУ"), ext_ru_spelling(U"ИВАН МАИЛ РУ")}},
  };
  // The address has two spellings; sorting the expected side gives them a fixed order to compare
  // with.
  for (auto& [w, spellings] : expected) std::sort(spellings.begin(), spellings.end());
  std::map<std::string, std::vector<std::vector<int16_t>>> found;
  // Keyed by word text, so the expectation does not depend on the ids the model assigned.
  for (const auto& [id, spellings] : words) found[c->lm->word(id)] = spellings;
  // Comparing whole maps also shows that nothing else got into the tree: of the seven unigrams,
  // <unk>, <s> and </s> must have no spelling there.
  EXPECT_EQ(found, expected);
}

// Components made from phrases for one base share its dictionary and so its
// extension: each spells its phrases through it and then clears its cache,
// while the others are still spelling (engine clients may create them from
// several threads at once). Run under ThreadSanitizer too.
TEST_F(LmExtComponent, PhraseComponentsShareTheExtensionAcrossThreads) {
  const auto base = load_base();
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  // One slot per thread, allocated before any thread starts, so the threads report without a lock
  // and the checks run on the main thread.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the thread runs; the rest is
    // captured by reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto params = std::make_shared<lm_extra_params_t>();
        params->from_phrases = true;
        // The shared dictionary object is the point of the test: through it all components reach
        // one extension and one cache.
        params->dict = base->dict;
        // 100 to 103, a different number for each thread, so the threads also spell words that the
        // others do not ask for.
        const std::string number = std::to_string(100 + t);
        params->phrases = {{"hello", 1.0f}, {"12", 1.0f}, {"moscow", 1.0f}, {number, 1.0f}};
        // An exception leaving a thread function would end the whole test program, so it is turned
        // into a failure text.
        try {
          lm_component_t c("p" + std::to_string(t) + "_" + std::to_string(round), *model, nullptr, params);
          std::map<std::string, std::vector<std::vector<int16_t>>> found;
          for (const auto& [id, spellings] : tree_words(*c.lextree)) found[c.lm->word(id)] = spellings;
          // Looking up a missing word with [] creates an empty entry, which then differs from the
          // expected spelling and counts as a failure. "moscow" is not in the base model's word
          // list and must be spelled all the same.
          if (found["hello"] != std::vector<std::vector<int16_t>>{ext_ru_spelling(U"ХЕЛЛО")} ||
              found["12"] != std::vector<std::vector<int16_t>>{ext_ru_spelling(U"ДВЕНАДЦАТЬ")} ||
              found["moscow"] != std::vector<std::vector<int16_t>>{ext_ru_spelling(U"МОСЦОВ")} ||
              found[number].empty()) {
            failures[t] = "wrong spellings in round " + std::to_string(round);
            for (const auto& [w, sp] : found) failures[t] += " " + w + ":" + std::to_string(sp.size());
          }
        } catch (const std::exception& e) {
          failures[t] = e.what();
        }
      }
    });
  }
  // Every thread has to be finished before the failure texts are read.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
}  // namespace sonaro
