// Language-model and dictionary components built from model archives packed
// by the zarc tool, with binary models converted by the arpa2bin tool.
//
// The BPE model below has characters only (no merge rules), so a word's one
// spelling is, in closed form, the word marker's id followed by the id of
// each upper-cased letter: the tree checks rebuild every word from its path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/core/tests/no_descriptor_left.h"
#include "sonaro/lm/bpe_cache.h"
#include "sonaro/lm/lm_component.h"
#include "sonaro/lm/lm_ext_simple.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "sonaro/lm/lm_registration.h"
#include "sonaro/text/transforms_dict.h"
#include "support/lm_test_components.h"
#include "support/lm_test_files.h"

namespace sonaro {
namespace {

using lm_test::read_bytes;
using lm_test::write_bytes;

// Marker 1, letters A..H 2..9; unknown 10, pad 0, begin 11, end 12.
const char* const kBpeModel =
    "9 0\n9601 1\n65 2\n66 3\n67 4\n68 5\n69 6\n70 7\n71 8\n72 9\n10 0 11 12\n";

// Works for the letters A to H in either case: "bad" gives 1 3 2 5. A letter past H would give an
// id that belongs to a special token or to nothing, so callers pass spellable words.
std::vector<int16_t> closed_form_spelling(const std::string& word) {
  std::vector<int16_t> ids{1};
  for (char c : word) ids.push_back(static_cast<int16_t>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 2));
  return ids;
}

// "xyz" has letters the model lacks; "ab_cd" holds "_".
const char* const kArpa =
    "\\data\\\nngram 1=8\nngram 2=2\n\n"
    "\\1-grams:\n-1.0 <unk>\n-99 <s>\n-1.5 </s>\n-0.5 abc\n-0.7 bad\n-0.9 cafe\n-1.1 xyz\n-1.2 ab_cd\n\n"
    "\\2-grams:\n-0.3 <s> abc\n-0.4 abc bad\n\n\\end\\\n";

// Only words the BPE model spells.
const char* const kSpellableArpa =
    "\\data\\\nngram 1=5\n\n"
    "\\1-grams:\n-1.0 <unk>\n-99 <s>\n-1.5 </s>\n-0.5 abc\n-0.7 bad\n\n\\end\\\n";

// Returns the binary model's bytes, which go straight into an archive as a member's content.
std::string convert(const std::string& out, const char* arpa = kArpa) { return lm_test::arpa_to_binary(arpa, out); }

using recorder_t = lm_test::log_recorder_t;
using lm_test::thrown_text;
using lm_test::tree_words;

// The stem selects the archive members (base.bpe, base.lm.bin and so on). It is separate from the
// component's own name, which shows up in the log tag.
std::shared_ptr<lm_extra_params_t> archive_params(const std::string& stem = "base") {
  auto p = std::make_shared<lm_extra_params_t>();
  p->lm_name = stem;
  return p;
}

// Checks the tree from both sides: each word found has its one closed-form spelling, and the set
// of words is exactly the one given. A word that wrongly entered the tree fails as surely as a
// missing one.
void expect_tree_spells_vocabulary(const lm_component_t& c, const std::vector<std::string>& spellable) {
  ASSERT_TRUE(c.lextree);
  const auto words = tree_words(*c.lextree);
  std::vector<std::string> found;
  for (const auto& [id, spellings] : words) {
    // The tree stores word ids, so the text comes from the component's own language model; the two
    // must agree on numbering.
    const std::string& w = c.lm->word(id);
    found.push_back(w);
    ASSERT_EQ(spellings.size(), 1u) << w;
    EXPECT_EQ(spellings[0], closed_form_spelling(w)) << w;
  }
  std::vector<std::string> expected = spellable;
  // The tree yields words by id and the caller lists them freely, so both sides are sorted before
  // comparing.
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

// Shares two converted models among the tests, so that the conversion runs once for the suite. The
// strings are null until the suite is set up and are freed after its last test; tests just read
// them.
class LmComponent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both come from the same ARPA text, so the tests see the same vocabulary whichever member is
    // loaded.
    lm_bin = new std::string(convert("m.lm.bin"));
    arpa_bin = new std::string(convert("m.arpa.bin"));
  }
  static void TearDownTestSuite() {
    delete lm_bin;
    delete arpa_bin;
  }
  // A model archive of a BPE dictionary, a binary model and `stop_words`.
  static std::string archive_with_stop_words(const std::string& stop_words) {
    return testing::make_archive(
        "model.zarc", {{"base.bpe", kBpeModel}, {"base.lm.bin", *lm_bin}, {"base.stop_words", stop_words}});
  }
  static std::string* lm_bin;
  static std::string* arpa_bin;
};
std::string* LmComponent::lm_bin = nullptr;
std::string* LmComponent::arpa_bin = nullptr;

TEST_F(LmComponent, PrefersLmBinOverArpaBin) {
  struct case_t {
    std::map<std::string, std::string> models;
    bool multi;
  };
  // The member name decides the class: lm.bin gives multi_arpa_t and wins when both are present,
  // arpa.bin alone gives fixed_arpa_t.
  const case_t cases[] = {
      {{{"base.lm.bin", *lm_bin}, {"base.arpa.bin", *arpa_bin}}, true},
      {{{"base.arpa.bin", *arpa_bin}}, false},
      {{{"base.lm.bin", *lm_bin}}, true},
  };
  for (const auto& c : cases) {
    auto members = c.models;
    members["base.bpe"] = kBpeModel;
    const std::string path = testing::make_archive("model.zarc", members);
    ASSERT_FALSE(path.empty());
    recorder_t log;
    lm_component_t comp("base", path, nullptr, archive_params());
    // The value tells where the model came from: 0 for an n-gram file of the archive, 1 for
    // phrases, 2 for stop words, and -1 when there is no n-gram model.
    EXPECT_EQ(comp.lm_kind, 0);
    EXPECT_EQ(comp.kind(), 2);
    EXPECT_EQ(comp.tag(), "LM/base: ");
    EXPECT_EQ(dynamic_cast<multi_arpa_t*>(comp.lm.get()) != nullptr, c.multi);
    EXPECT_EQ(dynamic_cast<fixed_arpa_t*>(comp.lm.get()) != nullptr, !c.multi);
    // All eight unigrams count, including the three special words, though the tree holds fewer.
    EXPECT_EQ(comp.lm->vocab_size(), 8);
    // "xyz" and "ab_cd" have characters the BPE model cannot spell. They stay in the language
    // model but get no path in the tree, hence the count of 3 in the log line below.
    expect_tree_spells_vocabulary(comp, {"abc", "bad", "cafe"});
    EXPECT_FALSE(comp.stop_component);
    EXPECT_TRUE(log.has(LOG_INFO, "LM/base: Trying to load from ARC file: '" + path + "'"));
    EXPECT_TRUE(log.has(LOG_INFO, "LM/base: Stop words file not found."));
    EXPECT_TRUE(log.has(LOG_INFO, "LM/base: LexTree: tree building... 3"));
    EXPECT_EQ(log.count(LOG_ERROR), 0);
  }
}

TEST_F(LmComponent, NoNgramFileGivesKindMinusOne) {
  const std::string path = testing::make_archive("model.zarc", {{"base.bpe", kBpeModel}});
  recorder_t log;
  lm_component_t comp("base", path, nullptr, archive_params());
  // The dictionary alone is enough for the component to be built. Code that needs a language model
  // has to check for -1 or a null model first, as there is neither model nor tree.
  EXPECT_EQ(comp.lm_kind, -1);
  EXPECT_FALSE(comp.lm);
  EXPECT_FALSE(comp.lextree);
  ASSERT_TRUE(comp.dict);
  EXPECT_TRUE(log.has(LOG_INFO,
                      "LM/base: WARNING. file not found: base.lm.bin. May be this model only with gr2sym. "
                      "Skipping other steps."));
}

TEST_F(LmComponent, StopWordsFromTheArchive) {
  // Covers a count after a space, a missing count, an empty line, an unreadable count, tabs with
  // an extra third field, and a line of blanks. Four words result and one line is reported.
  const std::string path = archive_with_stop_words("yes 2.5\nwell\n\nmaybe abc\na\t0.5\tc\n \t \n");
  recorder_t log;
  lm_component_t comp("base", path, nullptr, archive_params());
  EXPECT_EQ(log.count(LOG_ERROR), 1);
  EXPECT_TRUE(log.has(LOG_ERROR, "LM/base: Can't read count for line maybe abc use default value 1"));

  // Calling the loader directly shows the weights as read, in file order, before the stop word
  // model turns them into counts.
  const std::vector<phrase_t> words = comp.load_stop_words("base", path);
  ASSERT_EQ(words.size(), 4u);
  const std::pair<std::string, float> expected[] = {{"yes", 2.5f}, {"well", 1.0f}, {"maybe", 1.0f}, {"a", 0.5f}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(words[i].text, expected[i].first);
    EXPECT_FLOAT_EQ(words[i].weight, expected[i].second);
  }

  ASSERT_TRUE(comp.stop_component);
  // The cast is to a reference, so a stop component of another type throws here and fails the
  // test.
  const auto& s = dynamic_cast<const lm_component_t&>(*comp.stop_component);
  EXPECT_EQ(s.name, "base_stop_words");
  EXPECT_EQ(s.lm_kind, 2);
  // The same dictionary object is shared and not loaded again, so subword ids mean the same in
  // both trees.
  EXPECT_EQ(s.dict, comp.dict);
  // The four stop words plus three entries that the model has besides them.
  ASSERT_EQ(s.lm->vocab_size(), 7);
  // Fixed, no bonus: count 1 + c^3 over the raised total 10000.
  for (const auto& [w, c] : expected) {
    SCOPED_TRACE(w);
    lm_context_t next;
    int order = 0;
    const double count = 1.0 + static_cast<double>(c) * c * c;
    // For "yes" the count is 1 + 2.5^3 = 16.625, and the base-10 logarithm of 16.625 / 10000 *
    // 0.001 is about -5.78.
    EXPECT_FLOAT_EQ(s.lm->score({0, 0}, s.lm->word_id(w), next, order),
                    static_cast<float>(std::log10(count / 10000.0 * static_cast<double>(0.001f))));
  }
  // The other three words use letters outside A to H, so they are scored by the model but have no
  // path in the tree.
  expect_tree_spells_vocabulary(s, {"a"});
  EXPECT_TRUE(log.has(LOG_INFO, "LM/base_stop_words: stop words LM creating"));
  EXPECT_TRUE(log.has(LOG_INFO, "LM/base: Stop words are loaded. Words count: 4"));
  // Every component line carries the tag of the component that wrote it.
  for (const auto& [level, text] : log.lines->lines) {
    // Lines without the component prefix come from other classes and are not checked.
    if (text.rfind("LM/", 0) != 0) continue;
    EXPECT_TRUE(text.rfind("LM/base: ", 0) == 0 || text.rfind("LM/base_stop_words: ", 0) == 0) << text;
  }
}

// A count that is negative or not finite is read as the default, and a word
// that is not UTF-8 is left out: the model loads either way.
TEST_F(LmComponent, UnusableStopWordLinesKeepTheModel) {
  // 1e39 is beyond the range of a float and "nan" parses as a number, so both pass a plain parse
  // and need their own check. In the fourth line the byte d1 opens a two-byte character but a
  // space follows it.
  const std::string path = archive_with_stop_words("семь -5\nnine 1e39\nten nan\nсем\xd1 2\nok 2\n");
  recorder_t log;
  lm_component_t comp("base", path, nullptr, archive_params());
  EXPECT_EQ(comp.lm_kind, 0);
  ASSERT_TRUE(comp.stop_component);
  for (const char* line : {"семь -5", "nine 1e39", "ten nan"}) {
    EXPECT_TRUE(log.has(LOG_ERROR, "LM/base: Can't read count for line " + std::string(line) + " use default value 1"))
        << line;
  }
  EXPECT_TRUE(log.has(LOG_ERROR, "LM/base: Stop word of line 4 is not valid UTF-8; the line is skipped"));
  // Three lines with a replaced count and one skipped line; the good last line adds none.
  EXPECT_EQ(log.count(LOG_ERROR), 4);

  const std::vector<phrase_t> words = comp.load_stop_words("base", path);
  // The Cyrillic word is kept with the default weight, which shows that the UTF-8 check turns away
  // broken bytes and not letters outside ASCII.
  const std::pair<std::string, float> expected[] = {{"семь", 1.0f}, {"nine", 1.0f}, {"ten", 1.0f}, {"ok", 2.0f}};
  ASSERT_EQ(words.size(), std::size(expected));
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].text, expected[i].first);
    EXPECT_FLOAT_EQ(words[i].weight, expected[i].second);
  }
}

TEST_F(LmComponent, PhraseComponentsAddTheirWeightBonus) {
  const std::string path =
      testing::make_archive("model.zarc", {{"base.bpe", kBpeModel}, {"base.lm.bin", *lm_bin},
                                           {"base.stop_words", "ah\n"}});
  // Loaded first because a phrase component has no dictionary of its own: it borrows this one's
  // dictionary and stop words through the parameters.
  lm_component_t base("base", path, nullptr, archive_params());
  ASSERT_TRUE(base.stop_component);
  struct case_t {
    bool fixed;
    float expected;
  };
  // Weight 1: fixed 1 + (1 + 1)^3 = 9 over 10000; otherwise 1 + (1 + 2)^3 =
  // 28 over a total of 1.
  const case_t cases[] = {
      {true, static_cast<float>(std::log10(9.0 / 10000.0 * static_cast<double>(0.001f)))},
      {false, static_cast<float>(std::log10(28.0 * static_cast<double>(0.001f)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixed);
    auto p = std::make_shared<lm_extra_params_t>();
    p->from_phrases = true;
    p->fixed = c.fixed;
    p->phrases = {{"cafe", 1.0f}};
    p->dict = base.dict;
    p->stop_component = base.stop_component;
    recorder_t log;
    lm_component_t comp("extra", path, nullptr, p);
    EXPECT_EQ(comp.lm_kind, 1);
    EXPECT_EQ(comp.dict, base.dict);
    // Taken over from the parameters as the same object, even though the archive passed in has
    // stop words of its own.
    EXPECT_EQ(comp.stop_component, base.stop_component);
    lm_context_t next;
    int order = 0;
    // The fixed case comes to about -6.05 and the other to about -1.55, so mixing up the two
    // bonuses or totals cannot pass.
    EXPECT_FLOAT_EQ(comp.lm->score({0, 0}, comp.lm->word_id("cafe"), next, order), c.expected);
    EXPECT_FLOAT_EQ(p->phrases[0].weight, 1.0f);  // the caller's list is left alone
    expect_tree_spells_vocabulary(comp, {"cafe"});
    EXPECT_TRUE(log.has(LOG_INFO, "LM/extra: params: phrases count: 1"));
  }
}

TEST_F(LmComponent, EmptyPhraseListWarnsAndKeepsTheRoot) {
  const std::string path = testing::make_archive("model.zarc", {{"base.bpe", kBpeModel}});
  auto p = std::make_shared<lm_extra_params_t>();
  p->from_phrases = true;
  // Loaded straight from the archive by member name, since here no base component exists to borrow
  // it from.
  p->dict = std::make_shared<bpe_dict_t>(path, "base.bpe", nullptr, 0.0f);
  recorder_t log;
  lm_component_t comp("extra", path, nullptr, p);
  // An empty list is allowed: the component is built and its tree holds just the root node. The
  // log carries warnings at info level and no exception is thrown.
  EXPECT_EQ(comp.lextree->nodes.size(), 1u);
  EXPECT_TRUE(log.has(LOG_INFO, "LM/extra: WARNING. Empty phrases for activation or change dict."));
  EXPECT_TRUE(log.has(LOG_INFO, "WARNING! Empty list for tree building. Please check phrases."));
  EXPECT_TRUE(log.has(LOG_INFO, "LM/extra: LexTree: Nodes: 1"));
}

TEST_F(LmComponent, ConstructionFailures) {
  const std::string path = testing::make_archive("model.zarc", {{"base.bpe", kBpeModel}, {"bad.bpe", kBpeModel},
                                                                {"bad.lm.bin", "not a model"}});
  {
    recorder_t log;
    // The exception carries no text in this case, so the log line checked below is the place where
    // the failing member is named.
    EXPECT_EQ(thrown_text<model_not_found_exception>(
                  [&] { lm_component_t("bad", path, nullptr, archive_params("bad")); }),
              "");
    EXPECT_TRUE(log.has(LOG_ERROR, "LM/bad: :bad.lm.bin load is failed"));
  }
  // The message names the member built from the stem "none", not the component's name "x".
  EXPECT_EQ(thrown_text<model_not_found_exception>(
                [&] { lm_component_t("x", path, nullptr, archive_params("none")); }),
            "BPE DICT: Dict file not found: none.bpe");
  // The archive path needs its parameters.
  EXPECT_EQ(thrown_text<incorrect_use_exception>([&] { lm_component_t("x", path, nullptr, nullptr); }),
            "lm_component_t params is nullptr");
  {
    // Phrases are given but no dictionary, and without one there is nothing to spell them with.
    auto p = std::make_shared<lm_extra_params_t>();
    p->from_phrases = true;
    p->phrases = {{"abc", 1.0f}};
    recorder_t log;
    EXPECT_EQ(thrown_text<incorrect_use_exception>([&] { lm_component_t("x", path, nullptr, p); }),
              "Can't create additional LM. Please check base model with g2s resource and load it if not.");
    EXPECT_TRUE(log.has(LOG_ERROR, "can't create lm from params without loaded dictionary"));
    // The same parameters are reused with the source switched from phrases to stop words. The
    // dictionary is still absent, and the error text shows which kind of component was asked for.
    p->from_phrases = false;
    p->stop_words = true;
    EXPECT_EQ(thrown_text<incorrect_use_exception>([&] { lm_component_t("x", path, nullptr, p); }),
              "Can't create stop words LM. Please check config.json ");
  }
}

TEST_F(LmComponent, ConfiguredExtensionLoadsOrFailsTheComponent) {
  const std::string path = testing::make_archive(
      "model.zarc", {{"base.bpe", kBpeModel},
                     {"base.lm.bin", *lm_bin},
                     {"n2w.json", R"({"UNITS": {"1": "ОДНА;ОДИН"}})"}});
  // Several tests in this process register the types again, so registration has to tolerate being
  // repeated. It is done before the factory is made, as in the other tests that use one.
  register_lm_types();
  component_factory_t factory;
  {
    // An extension without any of its files still builds (it only warns).
    auto config = config_from(R"({"components": {"base": {"processors": {"ext_dict": {"type": "simple"}}}}})");
    recorder_t log;
    const auto lm = std::dynamic_pointer_cast<lm_component_t>(factory.produce("dec", "base", path, config,
                                                                              archive_params()));
    ASSERT_TRUE(lm);
    expect_tree_spells_vocabulary(*lm, {"abc", "bad", "cafe"});
    EXPECT_TRUE(log.has(LOG_INFO, "LM comp extending is initialized for lang: ru_RU"));
    EXPECT_EQ(log.count(LOG_ERROR), 0);
  }
  {
    // The extension's own failure fails the component.
    auto config = config_from(
        R"({"components": {"base": {"processors": {"ext_dict": {"target_lang": "en_US", "morphems_dict": "n2w.json"}}}}})");
    recorder_t log;
    // The factory turns the failure into a null result and an error line, so callers must check
    // the pointer instead of catching.
    EXPECT_EQ(factory.produce("dec", "base", path, config, archive_params()), nullptr);
    EXPECT_TRUE(log.has(LOG_ERROR, "Couldn't produce component for type/name/path: dec/base/" + path));
    // Another component of the same configuration has no extension.
    const auto other = factory.produce("dec", "other", path, config, archive_params());
    ASSERT_TRUE(other);
    EXPECT_TRUE(std::dynamic_pointer_cast<lm_component_t>(other)->lextree);
  }
}

// The inverse normaliser names its dictionary under the same key; a model
// whose archive lacks that dictionary still loads.
TEST_F(LmComponent, InverseNormaliserDictionaryKeyLoads) {
  const std::string path = testing::make_archive(
      "spellable.zarc", {{"base.bpe", kBpeModel}, {"base.lm.bin", convert("spellable.lm.bin", kSpellableArpa)}});
  // The named n.json is not in the archive, and that is tolerated. In the test above the file is
  // present and the extension fails with it, which is an error.
  auto config = config_from(R"({"components": {"base": {"processors": {"ext_dict": {"morphems_dict": "n.json"}}}}})");
  register_lm_types();
  component_factory_t factory;
  const auto made = std::dynamic_pointer_cast<lm_component_t>(factory.produce("dec", "base", path, config, archive_params()));
  ASSERT_TRUE(made);
  expect_tree_spells_vocabulary(*made, {"abc", "bad"});
}

TEST_F(LmComponent, RegisteredCreators) {
  const std::string path = testing::make_archive("model.zarc", {{"base.bpe", kBpeModel}, {"base.lm.bin", *lm_bin}});
  register_lm_types();
  component_factory_t factory;
  // "dec" makes language model components and "dict" makes dictionary components; callers of the
  // factory use these keys.
  ASSERT_TRUE(factory.creators.count("dec"));
  ASSERT_TRUE(factory.creators.count("dict"));
  const auto lm = std::dynamic_pointer_cast<lm_component_t>(factory.produce("dec", "base", path, nullptr,
                                                                            archive_params()));
  ASSERT_TRUE(lm);
  EXPECT_EQ(lm->lm_kind, 0);
  // The dictionary component takes the language model component as its base and uses the stem
  // "base" to find its BPE model.
  auto bp = std::make_shared<bpe_extra_params_t>();
  bp->lm_component = lm;
  bp->in_model = "base";
  const auto dict = std::dynamic_pointer_cast<bpe_cache_t>(factory.produce("dict", "base_punct", path, nullptr, bp));
  ASSERT_TRUE(dict);
  // Parameters of another kind arrive empty.
  recorder_t log;
  // Each creator casts the parameters to its own type. A mismatch leaves a null pointer, the
  // constructor refuses it, and the factory answers with null.
  EXPECT_EQ(factory.produce("dec", "base", path, nullptr, std::make_shared<bpe_extra_params_t>()), nullptr);
  EXPECT_EQ(factory.produce("dict", "d", path, nullptr, archive_params()), nullptr);
  EXPECT_EQ(log.count(LOG_ERROR), 3);  // the component's line and the factory's two
}

TEST_F(LmComponent, DictionaryComponent) {
  // "gr" has a BPE model but no n-gram file, which serves the refusal cases further down. The word
  // list maps "xyz", which the BPE model cannot spell, to "ABC", which it can.
  const std::string path = testing::make_archive("model.zarc", {{"base.bpe", kBpeModel}, {"base.lm.bin", *lm_bin},
                                                                {"gr.bpe", kBpeModel},
                                                                {"words.dic", "xyz\tABC\nfg\tHA\n"}});
  auto loaded = std::make_shared<lm_component_t>("base", path, nullptr, archive_params());
  auto params = std::make_shared<bpe_extra_params_t>();
  params->lm_component = loaded;
  params->in_model = "base";
  // The extension .dic is added to this name. A missing list is just a warning, so the component
  // still loads.
  params->dict = "absent";
  {
    recorder_t log;
    bpe_cache_t cache("base_punct", path, nullptr, params);
    EXPECT_EQ(cache.tag(), "BPE/base_punct");
    EXPECT_EQ(cache.kind(), 3);
    ASSERT_TRUE(cache.dict);
    EXPECT_TRUE(log.has(LOG_INFO, "BPE/base_punct BPE dict is loaded. Vocab size: " +
                                      std::to_string(cache.dict->vocab_size())));
    // "Bad" and "bad" give the same ids 1 3 2 5, because the dictionary upper-cases before it
    // spells.
    EXPECT_EQ(cache.dict->transcribe("Bad").spellings, std::vector<std::vector<int16_t>>{closed_form_spelling("bad")});
    EXPECT_TRUE(log.has(LOG_INFO, "EXT DICT: WARNING Dict file not found: absent.dic"));
  }
  {
    // A word list is read but does not change spelling.
    params->dict = "words";
    recorder_t log;
    bpe_cache_t cache("base_punct", path, nullptr, params);
    EXPECT_TRUE(log.has(LOG_INFO, "EXT DICT: words.dic is ready. Words count: 2"));
    // The list offers "ABC" for "xyz", yet the word still has no spelling; the log line above
    // proves that the list was read.
    EXPECT_TRUE(cache.dict->transcribe("xyz").spellings.empty());
    // The parameters are shared by the remaining cases, so each change is undone or replaced
    // before the next one.
    params->dict = "absent";
  }
  params->lm_component = nullptr;  // the base component is optional
  EXPECT_TRUE(bpe_cache_t("d", path, nullptr, params).dict);

  // The parameters themselves are required, unlike the base component inside them.
  EXPECT_EQ(thrown_text<incorrect_use_exception>([&] { bpe_cache_t("d", path, nullptr, nullptr); }),
            "bpe_cache_t params is nullptr");
  params->in_model = "none";
  EXPECT_EQ(thrown_text<model_not_found_exception>([&] { bpe_cache_t("d", path, nullptr, params); }),
            "BPE model not found");
  params->in_model = "base";

  // A base without n-gram model, or one that is no language model.
  params->lm_component = std::make_shared<lm_component_t>("gr", path, nullptr, archive_params("gr"));
  ASSERT_EQ(std::dynamic_pointer_cast<lm_component_t>(params->lm_component)->lm_kind, -1);
  EXPECT_EQ(thrown_text<incorrect_use_exception>([&] { bpe_cache_t("d", path, nullptr, params); }),
            "lm_cache or lm are nullptr. Please check config and model");
  auto no_lm = std::make_shared<bpe_extra_params_t>();
  no_lm->in_model = "base";
  // A dictionary component is a valid component but not a language model one. The cast fails and
  // the thrown text is the same as before, so the error line in the log is what tells the two
  // cases apart.
  params->lm_component = std::make_shared<bpe_cache_t>("other", path, nullptr, no_lm);
  recorder_t log;
  EXPECT_EQ(thrown_text<incorrect_use_exception>([&] { bpe_cache_t("d", path, nullptr, params); }),
            "lm_cache or lm are nullptr. Please check config and model");
  EXPECT_TRUE(log.has(LOG_ERROR, "BPE/d bpe_cache_t constructor can't cast base component"));
}

}  // namespace
}  // namespace sonaro

namespace sonaro {
namespace {

// An optional member of an archive that cannot be read (no descriptor left)
// is an error of the load: stop words, the extension dictionary and the
// morphemes, asked for by names the archive lacks, must not come back as
// absent, which would run the model without them.
TEST_F(LmComponent, OptionalMembersOfAnArchiveThatCannotBeReadFailTheLoad) {
  const std::string path = archive_with_stop_words("yes\n");
  // Loaded while descriptors are still available, so what fails later is the optional member and
  // not the model itself.
  lm_component_t comp("base", path, nullptr, archive_params());
  // Each loader asks for a name the archive lacks. With a readable archive that would count as an
  // absent optional member, so the error has to come from opening the archive. The lambdas hold
  // references to the locals above and run within this test.
  const std::vector<std::pair<const char*, std::function<void()>>> loaders = {
      {"stop words", [&] { comp.load_stop_words("other", path); }},
      {"extension dictionary", [&] { lm_ext_simple_t dictionary(path, "other.dict"); }},
      {"morphemes", [&] { transforms_dict_t().load(path, "other.json"); }},
  };
  for (const auto& [what, load] : loaders) {
    SCOPED_TRACE(what);
    // Runs in the child process of the exit check, so using up the descriptors there leaves the
    // test process able to open files.
    const auto child = [&] {
      sonaro::testing::leave_no_descriptor();
      // Exit code 0 stands for the expected exception. A loader that returns normally, treating
      // the member as absent, falls through to code 1 and fails the check.
      try {
        load();
      } catch (const runtime_exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // Leaves at once, without destructors or exit handlers, which might need a descriptor. The
        // message is already out because stderr is not buffered.
        std::_Exit(0);
      }
      std::_Exit(1);
    };
    // Matches the reason as well as the exit code, so another runtime_exception cannot pass for
    // the lack of descriptors.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "Error:zarc file '.*' cannot be read \\(.*Too many open files\\)");
  }
}

}  // namespace
}  // namespace sonaro
