// The legacy language-model component built from model archives packed by
// the zarc tool. The binary models are the current generation's committed
// test models of lm_small.arpa (sonaro/lm/tests/data: vocabulary <unk>,
// <s>, </s>, w00..w08), so every spelling below follows in closed form from
// the grapheme rules: "SIL" 0, "UNK" 1, then per rule its symbol and its
// word-end twin.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "sonaro/lm/tests/support/lm_test_components.h"
#include "sorvik0/dict/dict_cache.h"
#include "sorvik0/dict/tests/dict_test_archive.h"
#include "sorvik0/lm/lm_component.h"
#include "sorvik0/lm/lm_ext_dict.h"

namespace sonaro {
namespace {

// Rule i spells its grapheme as symbol 2 + 2i, or 3 + 2i at a word's end;
// a fixed phrase is one word of the phrase model, its blanks end words too.
const std::vector<char> kGraphemes = {'W', '0', '1', '2', '3', '4', '5', '6', '7', '8'};

// The line order matters: a grapheme's line index is the rule index that closed_form counts with.
// The text runs "W s0", "0 s1", up to "8 s9"; there is no line for '9'.
std::string rules_text() {
  std::string out;
  for (std::size_t i = 0; i < kGraphemes.size(); ++i) out += std::string(1, kGraphemes[i]) + " s" + std::to_string(i) + "\n";
  return out;
}

// Computes the expected symbol ids without asking the component. A blank yields no id, but makes
// the character before it a word end. "w01 w02" gives 2, 4, 7, 2, 4, 9: 'W' is rule 0, '0' rule 1,
// and the final '1' (rule 2) and '2' (rule 3) take the odd twin.
std::vector<int16_t> closed_form(const std::string& word) {
  std::vector<int16_t> ids;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == ' ') continue;
    const bool last = i + 1 == word.size() || word[i + 1] == ' ';
    // The rules are keyed by capitals while the model's words are lower case. The cast to unsigned
    // char is needed because std::toupper is undefined for negative values.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
    // A character absent from kGraphemes would become rule 10, so id 22 or 23, past the 22 symbols
    // that exist. Callers must pass only words these rules cover.
    const auto rule = std::find(kGraphemes.begin(), kGraphemes.end(), c) - kGraphemes.begin();
    ids.push_back(static_cast<int16_t>(2 + 2 * rule + (last ? 1 : 0)));
  }
  return ids;
}

std::string model_bytes(const std::string& file) {
  return lm_test::read_bytes(std::string(SONARO_SOURCE_DIR) + "/sonaro/lm/tests/data/" + file);
}

// The stem must equal the part before the first dot in the archive members' names, such as "news"
// for "news.gr2sym".
std::shared_ptr<lm_extra_params_t> stem_params(const std::string& stem) {
  auto p = std::make_shared<lm_extra_params_t>();
  p->lm_name = stem;
  return p;
}

// Packs the members first, since the constructor reads them from the archive. The component is
// always named "base" and reads the stem "news", so members under another stem are not found.
std::shared_ptr<lm_component_t> load(const std::string& archive, const std::map<std::string, std::string>& members) {
  dict_test::pack(archive, members);
  return std::make_shared<lm_component_t>("base", archive, config_from("{}"), stem_params("news"));
}

// Checks that the tree holds exactly the expected words, each with one spelling. Special entries
// such as <s> would show up in the found list, so equality also proves they stay out. A failed
// ASSERT here returns from this helper only; the calling test goes on.
void expect_tree_spells(const lm_component_t& c, const std::vector<std::string>& expected_words) {
  ASSERT_TRUE(c.lextree);
  const auto words = lm_test::tree_words(*c.lextree);
  std::vector<std::string> found;
  for (const auto& [id, spellings] : words) {
    const std::string& w = c.lm->word(id);
    found.push_back(w);
    ASSERT_EQ(spellings.size(), 1u) << w;
    EXPECT_EQ(spellings[0], closed_form(w)) << w;
  }
  // Word ids need not follow the alphabet, so the found words are sorted; expected_words must
  // therefore be passed in ascending order.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected_words);
}

// The vocabulary without its three special entries, in the ascending order that expect_tree_spells
// needs.
const std::vector<std::string> kSmallWords = {"w00", "w01", "w02", "w03", "w04", "w05", "w06", "w07", "w08"};

// With both binary models present, the .lm.bin one wins over .arpa.bin; each alone is also
// accepted. The spellings must be the same whichever model was taken.
TEST(LegacyLmComponentTest, BinaryModelsAndTheirPrecedence) {
  struct case_t {
    const char* label;
    bool multi;
    bool fixed;
    bool want_multi;
  };
  for (const case_t& c : {case_t{"both", true, true, true}, case_t{"lm_only", true, false, true},
                          case_t{"arpa_only", false, true, false}}) {
    std::map<std::string, std::string> members = {{"news.gr2sym", rules_text()}};
    if (c.multi) members["news.lm.bin"] = model_bytes("lm_small.f32.lm.bin");
    if (c.fixed) members["news.arpa.bin"] = model_bytes("lm_small.arpa.bin");
    const auto comp = load(std::string(c.label) + ".zip", members);
    EXPECT_EQ(comp->lm_kind, 0) << c.label;
    EXPECT_EQ(dynamic_cast<multi_arpa_t*>(comp->lm.get()) != nullptr, c.want_multi) << c.label;
    EXPECT_EQ(dynamic_cast<fixed_arpa_t*>(comp->lm.get()) != nullptr, !c.want_multi) << c.label;
    expect_tree_spells(*comp, kSmallWords);
    // Two fixed symbols plus two for each of the ten rules, 22 in all.
    EXPECT_EQ(comp->symbol_count(), static_cast<int32_t>(2 + 2 * kGraphemes.size())) << c.label;
    EXPECT_EQ(comp->blank_id(), 0);
    EXPECT_EQ(comp->aux_id, 0);
    ASSERT_TRUE(comp->gr2sym);
    EXPECT_EQ(comp->gr2sym->size(), kGraphemes.size());
    EXPECT_TRUE(comp->ext_dict);
    EXPECT_FALSE(comp->stop_component);
    EXPECT_EQ(comp->kind(), 2);
    EXPECT_EQ(comp->tag(), "LM/base: ");
  }
}

// Rules without a model still make a component, with kind -1 and neither model nor tree. An
// archive with neither, or with a model that can't be read, throws, even when the rules beside the
// bad model are good.
TEST(LegacyLmComponentTest, RulesOnlyArchiveIsKindMinusOneAndNothingIsAnError) {
  const auto comp = load("rules_only.zip", {{"news.gr2sym", rules_text()}});
  EXPECT_EQ(comp->lm_kind, -1);
  EXPECT_FALSE(comp->lm);
  EXPECT_FALSE(comp->lextree);
  EXPECT_TRUE(comp->gr2sym);

  dict_test::pack("nothing.zip", {{"other.txt", "x\n"}});
  EXPECT_THROW(lm_component_t("base", "nothing.zip", config_from("{}"), stem_params("news")),
               model_not_found_exception);
  dict_test::pack("bad_model.zip", {{"news.gr2sym", rules_text()}, {"news.lm.bin", "not a model"}});
  EXPECT_THROW(lm_component_t("base", "bad_model.zip", config_from("{}"), stem_params("news")),
               model_not_found_exception);
}

// Ids follow the line order of news.sym: SIL 0, UNK 1, x 2, y 3. So "W00 x y" becomes {2, 3}, and
// the two W01 lines become two spellings of one word. Model words without a dictionary line, w02
// to w08, are left out of the tree.
TEST(LegacyLmComponentTest, WithoutRulesTheDictionaryFilesSpellTheWords) {
  const auto comp = load("files.zip", {{"news.lm.bin", model_bytes("lm_small.f32.lm.bin")},
                                       {"news.sym", "SIL\nUNK\nx\ny\n"},
                                       {"news.dic", "W00 x y\nW01 y\nW01 x\n"}});
  ASSERT_TRUE(comp->lextree);
  const auto words = lm_test::tree_words(*comp->lextree);
  std::map<std::string, std::vector<std::vector<int16_t>>> by_text;
  for (const auto& [id, spellings] : words) by_text[comp->lm->word(id)] = spellings;
  const std::map<std::string, std::vector<std::vector<int16_t>>> expected = {{"w00", {{2, 3}}},
                                                                             {"w01", {{2}, {3}}}};
  EXPECT_EQ(by_text, expected);
  // Symbols from a file get no word-end twins, so the count is just its four lines.
  EXPECT_EQ(comp->symbol_count(), 4);
}

// Weights as the phrase list is given, after the component grew them.
TEST(LegacyLmComponentTest, PhraseComponentsBoostWeightsAndShareTheBase) {
  // The stop-word file makes the component build a second one, of kind 2, named after itself. The
  // line whose second field is no number does not prevent that.
  const auto base = load("phr_base.zip", {{"news.gr2sym", rules_text()},
                                          {"news.lm.bin", model_bytes("lm_small.f32.lm.bin")},
                                          {"news.stop_words", "w07 3.5\nw08 zz\n"}});
  ASSERT_TRUE(base->stop_component);
  EXPECT_EQ(base->stop_component->lm_kind, 2);
  EXPECT_EQ(base->stop_component->name, "base_stop_words");

  struct case_t {
    bool fixed;
    float boost;
  };
  for (const case_t& c : {case_t{true, 1.0f}, case_t{false, 2.0f}}) {
    // The constructor changes the weights inside these shared parameters, so each case needs a
    // fresh object; a reused one would carry the first boost into the second case.
    auto p = std::make_shared<lm_extra_params_t>();
    p->from_phrases = true;
    p->fixed = c.fixed;
    // "<s>" is given as a phrase but must not reach the tree, as the expected word lists below
    // show.
    p->phrases = {{"w01 w02", 0.5f}, {"w03", -1.0f}, {"<s>", 0.0f}};
    p->gr2sym = base->grapheme_rules();
    p->ext_dict = base->extension_dictionary();
    p->stop_words_component = base->stop_words_component();
    const lm_component_t phr("phr", "phr_base.zip", config_from("{}"), p);
    EXPECT_EQ(phr.lm_kind, 1);
    // Fixed phrases gain 1 and free ones 2, so 0.5 becomes 1.5 or 2.5, and -1 becomes 0 or 1.
    EXPECT_FLOAT_EQ(p->phrases[0].weight, 0.5f + c.boost);
    EXPECT_FLOAT_EQ(p->phrases[1].weight, -1.0f + c.boost);
    // These compare pointers: the phrase component must hold the base's own objects, not equal
    // copies.
    EXPECT_EQ(phr.stop_component, base->stop_component);
    EXPECT_EQ(phr.gr2sym, base->gr2sym);
    EXPECT_FALSE(phr.ext_dict);
    // A fixed phrase is one word of its model; a free one is words.
    expect_tree_spells(phr, c.fixed ? std::vector<std::string>{"w01 w02", "w03"}
                                    : std::vector<std::string>{"w01", "w02", "w03"});
  }

  // A stop-word component is kind 2 and, unlike a phrase component, leaves its weights as given,
  // so 4 stays 4.
  auto stop = std::make_shared<lm_extra_params_t>();
  stop->stop_words = true;
  stop->fixed = true;
  stop->phrases = {{"w05", 4.0f}};
  stop->gr2sym = base->gr2sym;
  const lm_component_t sw("sw", "phr_base.zip", config_from("{}"), stop);
  EXPECT_EQ(sw.lm_kind, 2);
  EXPECT_FLOAT_EQ(stop->phrases[0].weight, 4.0f);
}

// Phrases need the base's rules: without them the constructor throws. With rules but no usable
// word it still builds, as kind 1, and only logs.
TEST(LegacyLmComponentTest, PhrasesWithoutRulesOrUsableWords) {
  auto p = std::make_shared<lm_extra_params_t>();
  p->from_phrases = true;
  p->phrases = {{"w01", 0.0f}};
  try {
    lm_component_t("phr", "", config_from("{}"), p);
    FAIL() << "no rules accepted";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "create_from_params without base comp model");
  }

  // The recorder has to exist before the component, whose constructor writes the expected line.
  lm_test::log_recorder_t log;
  p->gr2sym = std::make_shared<gr2sym_list_t>(gr2sym_list_t{{u'W', "s0"}});
  p->phrases = {{"<s>", 0.0f}};
  const lm_component_t empty("phr", "", config_from("{}"), p);
  EXPECT_EQ(empty.lm_kind, 1);
  // The text says WARNING, but the line is logged at the info level.
  EXPECT_TRUE(log.has(LOG_INFO, "LM/phr: WARNING. Empty phrases for activation or change dict."));
}

TEST(LegacyLmComponentTest, DictComponentBuildsFromTheVocabulary) {
  const auto base = load("for_dict.zip", {{"news.gr2sym", rules_text()},
                                          {"news.lm.bin", model_bytes("lm_small.f32.lm.bin")}});
  auto p = std::make_shared<dict_extra_params_t>();
  p->lm_component = base;
  p->dict_name = "news";
  const dict_cache_t dict("news", "for_dict.zip", config_from("{}"), p);
  EXPECT_EQ(dict.dict->words_count(), kSmallWords.size());
  for (const std::string& w : kSmallWords) {
    std::string key = w;
    // The dictionary is searched by the capitalised word; digits have no case, so changing the
    // first letter is enough.
    key[0] = 'W';
    const int entry = dict.dict->find_word(key);
    ASSERT_GE(entry, 0) << w;
    EXPECT_EQ(dict.dict->entries[static_cast<std::size_t>(entry)].second.at(0), closed_form(w));
  }

  // The parameters are reused with a component that has rules but no model, hence no vocabulary to
  // build from.
  const auto rules_only = load("dict_rules_only.zip", {{"news.gr2sym", rules_text()}});
  p->lm_component = rules_only;
  EXPECT_THROW(dict_cache_t("news", "dict_rules_only.zip", config_from("{}"), p), incorrect_use_exception);
}

// Phrase components made from one base at once share its rules, stop words
// and extension dictionary ("w9" has no rule, so every thread goes through
// the extension).
TEST(LegacyLmComponentConcurrencyTest, PhraseComponentsBuildAtOnce) {
  const auto base = load("conc.zip", {{"news.gr2sym", rules_text()},
                                      {"news.lm.bin", model_bytes("lm_small.f32.lm.bin")},
                                      {"news.stop_words", "w07 1\n"}});
  // The threads only count successes, and the test asserts after the join; the counter is atomic
  // because four threads raise it.
  std::atomic<int> built{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        auto p = std::make_shared<lm_extra_params_t>();
        p->from_phrases = true;
        // Thread 2 in round 1 asks for "w02 w9" and "w91". The second word depends on the round
        // alone, so the threads request the same words from the shared extension dictionary.
        p->phrases = {{"w0" + std::to_string(t) + " w9", 1.0f}, {"w9" + std::to_string(round), 1.0f}};
        p->gr2sym = base->grapheme_rules();
        p->ext_dict = base->extension_dictionary();
        p->stop_words_component = base->stop_words_component();
        const lm_component_t c("phr" + std::to_string(t), "conc.zip", config_from("{}"), p);
        if (c.lm_kind == 1 && c.lextree && c.stop_component == base->stop_component) ++built;
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads times three rounds.
  EXPECT_EQ(built.load(), 12);
}

}  // namespace
}  // namespace sonaro
