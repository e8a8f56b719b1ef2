// The legacy quality check ("lev"): word triples against an independent
// edit distance (sorvik0/tests/data/legacy_lev_cases.tsv, made by
// tools/legacy_lev/make_lev_cases.py), pronunciation-symbol triples through
// the bound dictionary (worked out by hand from the rules of
// legacy_lev_test_model.h), the binding of dictionary and lemma table, and
// the legacy cleaning.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/postproc/lem_dict.h"
#include "sonaro/postproc/lev_clean_text.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/tests/dict_test_archive.h"
#include "sorvik0/dict/dict_cache.h"
#include "sorvik0/post/aligner_proc.h"
#include "sorvik0/post/conf_dset_proc.h"
#include "sorvik0/post/lev_proc.h"
#include "sorvik0/tests/legacy_lev_test_model.h"

namespace sonaro {
namespace {

using triple_t = std::array<int32_t, 3>;

// The sections "lev" and "levbin" differ only in "bin", so one model serves both settings and the
// processor name given to init picks one. "lev_per", which turns on the symbol triples, and "lem",
// which turns on the lemma triples, stand at the top level and hold for both. The "stream"
// pipeline is there for the streaming test.
const char* const kLevConfig = R"({"pipeline": {"mode": "FILE"}, "stream": {"mode": "STREAM"},
  "processors": {"lev": {}, "levbin": {"bin": "true"}}, "lev_per": "true", "lem": "true", "lmodel": "news"})";

// A hypothesis carries nine counters in three groups of three: words, symbols and lemmas. The
// expected values below read as the reference's length, the errors without insertions, and the
// errors with them. An empty reference against one word therefore gives {0, 0, 1}, and a reference
// of two words with one lost gives {2, 1, 1}.
triple_t words_of(const rec_hypo_t& h) { return {h.num1, h.num2, h.num3}; }
triple_t symbols_of(const rec_hypo_t& h) { return {h.num4, h.num5, h.num6}; }
triple_t lemmas_of(const rec_hypo_t& h) { return {h.num7, h.num8, h.num9}; }

// One final message with a hypothesis per text and an empty trace. Only the text is filled in, so
// any counts found later come from the processor.
std::shared_ptr<decoder_msg_t> hypotheses(const std::vector<std::string>& texts) {
  rec_result_t result;
  for (const std::string& t : texts) {
    rec_hypo_t h;
    h.text = t;
    result.hypotheses.push_back(h);
  }
  return std::make_shared<decoder_msg_t>(MSG_FINAL, result, decoder_trace_t{});
}

// Both models are loaded once and shared by all the tests of the suite, while each test makes its
// own processors. A component that one test has a model create is therefore still there in the
// tests after it.
class LegacyLev : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // "коты" stands in the table twice on purpose: the lemma test relies on the later line,
    // "котик", replacing "кот".
    model_ = legacy_post_test::load_model("lev.zarc", kLevConfig, {{"lem.dic", "коты кот\nшли идти\nкоты котик\n"}});
    ASSERT_TRUE(model_);
    // The processors find language models by these component names, so both are made before any
    // test binds one. A member set of the wrong kind comes back as null and stops the suite here.
    ASSERT_TRUE(legacy_post_test::make_lm(*model_, "base", "news"));
    ASSERT_TRUE(legacy_post_test::make_lm(*model_, "rules", "other"));
    // Neither "lev_per" nor "lem" is set, which leaves the word comparison alone.
    plain_ = legacy_post_test::load_model("lev_plain.zarc", R"({"pipeline": {"mode": "FILE"},
      "processors": {"lev": {}, "levbin": {"bin": "true"}}})");
    ASSERT_TRUE(plain_);
    ASSERT_TRUE(legacy_post_test::make_lm(*plain_, "base", "news"));
  }
  static void TearDownTestSuite() {
    model_.reset();
    plain_.reset();
  }
  // The log is one object for the whole process. TearDown puts the level at 2 whatever a test has
  // set, so a test that switches to LOG_INFO does not affect the next one.
  void SetUp() override { log_t::instance().level = 3; }
  void TearDown() override { log_t::instance().level = 2; }

  static rec_params_t names(const std::string& lm_model, const std::string& pipeline = "pipeline") {
    return {pipeline, "base", lm_model};
  }
  // Initialised, not bound yet.
  static std::shared_ptr<lev_proc_t> made(const std::shared_ptr<model_t>& model, const rec_params_t& request,
                                          const std::string& name = "lev") {
    // The section prefix selects the settings: "levbin" reads "processors/levbin/". The check is
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    auto p = std::make_shared<lev_proc_t>(model);
    EXPECT_TRUE(p->init("processors/" + name + "/", request));
    return p;
  }
  // The full order of a processor's life before its first message: init, then load_model for
  // preloading, then set_model for binding. Tests about a failing or partial binding call made()
  // instead, since this helper itself expects each step to succeed.
  static std::shared_ptr<lev_proc_t> bound(const std::shared_ptr<model_t>& model, const std::string& name = "lev",
                                           const std::string& lm_model = "base",
                                           const std::string& pipeline = "pipeline") {
    const rec_params_t request = names(lm_model, pipeline);
    auto p = made(model, request, name);
    EXPECT_TRUE(p->load_model("", request));
    EXPECT_TRUE(p->set_model(request));
    return p;
  }
  // process() returns the message it was given and writes the counts into it, so the result is
  // read from msg afterwards. Setting a new task each time lets one processor compare many pairs
  // in turn.
  static rec_hypo_t compared(lev_proc_t& p, const std::string& reference, const std::string& hypothesis) {
    p.set_task(std::make_shared<file_task_t>(1, "audio.wav", reference));
    auto msg = hypotheses({hypothesis});
    EXPECT_EQ(p.process(msg), msg);
    return msg->result.hypotheses[0];
  }

  static std::shared_ptr<model_t> model_;
  static std::shared_ptr<model_t> plain_;
};

std::shared_ptr<model_t> LegacyLev::model_;
std::shared_ptr<model_t> LegacyLev::plain_;

// "off" and "on" are the expected word triples without and with "bin".
struct lev_case_t {
  std::string reference, hypothesis;
  triple_t off, on;
};

// Blank lines and lines starting with "#" are skipped. A line with the wrong number of fields
// fails the test but does not stop the reading. A file that cannot be opened gives an empty list,
// which the caller catches by asking for at least 20 cases.
std::vector<lev_case_t> read_cases() {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/legacy_lev_cases.tsv");
  std::vector<lev_case_t> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    // Two texts, three counts for "off" and three for "on" make eight. An empty reference still
    // counts as a field, because the tab after it ends an empty string.
    if (f.size() != 8) {
      ADD_FAILURE() << "bad case line: " << line;
      continue;
    }
    auto n = [&](int i) { return static_cast<int32_t>(std::stoi(f[static_cast<size_t>(i)])); };
    cases.push_back({f[0], f[1], {n(2), n(3), n(4)}, {n(5), n(6), n(7)}});
  }
  return cases;
}

TEST_F(LegacyLev, WordTriplesMatchAnIndependentEditDistance) {
  const std::vector<lev_case_t> cases = read_cases();
  ASSERT_GE(cases.size(), 20u);
  auto off = bound(plain_);
  auto on = bound(plain_, "levbin");
  // Without these two checks a setting that is never read would show only as puzzling count
  // differences.
  EXPECT_FALSE(off->bin);
  EXPECT_TRUE(on->bin);
  for (const lev_case_t& c : cases) {
    const rec_hypo_t h = compared(*off, c.reference, c.hypothesis);
    EXPECT_EQ(words_of(h), c.off) << c.reference << " | " << c.hypothesis;
    EXPECT_EQ(words_of(compared(*on, c.reference, c.hypothesis)), c.on) << c.reference << " | " << c.hypothesis;
    // Without "lev_per" and "lem" the other two records stay zero.
    EXPECT_EQ(symbols_of(h), (triple_t{0, 0, 0}));
    EXPECT_EQ(lemmas_of(h), (triple_t{0, 0, 0}));
    EXPECT_EQ(h.text, c.hypothesis) << "the hypothesis's own text is not changed";
  }
}

TEST_F(LegacyLev, LevPerOffPreloadsAndBindsNoDictionary) {
  auto p = bound(plain_);
  EXPECT_FALSE(p->dict);
  // load_model has run too, so this covers preloading as well as binding. It holds only while no
  // test asks the shared plain_ for a "dict" component.
  EXPECT_FALSE(plain_->has_component("dict", "base"));
}

TEST_F(LegacyLev, SymbolTriplesComeFromTheBoundDictionary) {
  auto p = bound(model_);
  ASSERT_TRUE(p->dict);
  auto cache = std::dynamic_pointer_cast<dict_cache_t>(model_->get_component("dict", "base", "", nullptr));
  ASSERT_TRUE(cache);
  // Comparing pointers shows that the processor uses the model's own dictionary and not a copy,
  // which is why the word count is checked again at the end.
  EXPECT_EQ(p->dict, cache->dict);
  const size_t words_before = p->dict->words_count();
  // Take "w01" against "w10": s0 s1 s2_E against s0 s2 s1. s0 matches, s2 is inserted, s1 matches
  // and s2_E is deleted, giving one error without insertions and two with them. Two substitutions
  // would cost the same but count as {3, 2, 2}, so this case also fixes which of two equal paths
  // is taken.
  struct case_t {
    const char* reference;
    const char* hypothesis;
    triple_t symbols;
  };
  // "w01" is s0 s1 s2_E; "w10" (no entry) spells by the rules, unmarked
  // (a dictionary built from a language model stores no marking), as s0 s2 s1;
  // "w9" has no rule for "9" and gives no symbol at all.
  for (const case_t& c : {case_t{"w01 w02", "w01 w02", {6, 0, 0}},
                          case_t{"w01 w02", "w01 w03", {6, 1, 1}},
                          case_t{"w01 w02", "w01 w9", {6, 3, 3}},
                          case_t{"w01", "w10", {3, 1, 2}},
                          case_t{"w9", "w01", {0, 0, 3}},
                          case_t{"", "w01", {0, 0, 3}}}) {
    const rec_hypo_t h = compared(*p, c.reference, c.hypothesis);
    EXPECT_EQ(symbols_of(h), c.symbols) << c.reference << " | " << c.hypothesis;
  }
  // Upper and lower case spell alike, each symbol is followed by a space, the last one too, and
  // "w9" leaves nothing behind, not even a space.
  EXPECT_EQ(p->lev_transform_text("w01 W10 w9"), "s0 s1 s2_E s0 s2 s1 ");
  EXPECT_EQ(p->dict->words_count(), words_before) << "comparing adds no word to the shared dictionary";
}

TEST_F(LegacyLev, MalformedUtf8WordsGiveNoSymbols) {
  auto p = bound(model_);
  ASSERT_TRUE(p->dict);
  // \xC3 opens a two-byte UTF-8 sequence, but a space follows it, so the word is malformed. The
  // words around it must still be spelled.
  EXPECT_EQ(p->lev_transform_text("w01 \xC3 w02"), "s0 s1 s2_E s0 s1 s3_E ");
  const rec_hypo_t h = compared(*p, "w01 \xD0", "w01");
  EXPECT_EQ(symbols_of(h), (triple_t{3, 0, 0}));
  // The malformed word has no symbols but remains a word: the reference counts two, and one of
  // them is missing from the hypothesis.
  EXPECT_EQ(words_of(h), (triple_t{2, 1, 1}));
}

TEST_F(LegacyLev, BindsTheDictionaryOfTheFirstLanguageModelFromTheArchive) {
  // "rules" (grapheme rules only) is passed over; "base" gives the dictionary.
  auto p = bound(model_, "lev", "rules;base");
  ASSERT_TRUE(p->dict);
  EXPECT_EQ(symbols_of(compared(*p, "w01", "w01")), (triple_t{3, 0, 0}));
  // With no model that can give a dictionary, binding still succeeds; the processor merely goes
  // without symbol counts.
  auto none = bound(model_, "lev", "rules");
  EXPECT_FALSE(none->dict);
  EXPECT_EQ(symbols_of(compared(*none, "w01", "w01")), (triple_t{0, 0, 0}));
}

TEST_F(LegacyLev, BindingFailsForANameThatIsNoLanguageModel) {
  log_t::instance().level = LOG_INFO;
  testing::captured_log_t log;
  // made() is used because bound() expects set_model to succeed.
  EXPECT_FALSE(made(model_, names("missing,base"))->set_model(names("missing,base")));
  EXPECT_TRUE(dict_test::has_line(log, LOG_ERROR, "lev_proc_t init can't cast base LM component"));
}

TEST_F(LegacyLev, LemmaTableIsReadAtBindingAndItsLastLineWins) {
  auto p = bound(model_);
  ASSERT_TRUE(p->lem);
  ASSERT_TRUE(p->lem_dict);
  // The table's lemmas come back in upper case, though the file and the lookup are in lower case.
  EXPECT_EQ(p->lem_dict->lookup("коты"), "КОТИК");
  const rec_hypo_t h = compared(*p, "коты шли", "котик идти");
  // "коты шли" becomes КОТИК ИДТИ, which equals the hypothesis "котик идти" once case is set
  // aside, so no lemma errors remain. As plain words both differ, hence {2, 2, 2} below.
  EXPECT_EQ(lemmas_of(h), (triple_t{2, 0, 0}));
  EXPECT_EQ(words_of(h), (triple_t{2, 2, 2}));
  const auto first = p->lem_dict;
  EXPECT_TRUE(p->set_model(names("base")));
  EXPECT_NE(p->lem_dict, first) << "every binding reads the table anew";
}

TEST_F(LegacyLev, MissingLemmaTableTurnsLemmasOff) {
  auto m = legacy_post_test::load_model("lev_nolem.zarc", R"({"pipeline": {"mode": "FILE"},
    "processors": {"lev": {}}, "lem": "true"})");
  ASSERT_TRUE(m);
  log_t::instance().level = LOG_INFO;
  testing::captured_log_t log;
  auto p = made(m, names(""));
  // The archive has no "lem.dic" although "lem" is on. Binding must succeed all the same and clear
  // the flag, so that the other counts are still made.
  EXPECT_TRUE(p->set_model(names("")));
  EXPECT_FALSE(p->lem);
  EXPECT_TRUE(dict_test::has_line(log, LOG_ERROR,
                     "Lemmezation: Dict file not found: lem.dic. Calculating quality without lemmezation."));
}

TEST_F(LegacyLev, SetParamsReadsOnlyBin) {
  auto p = bound(plain_);
  // Both settings start as false in plain_, so a change to either would show. "yes" is accepted as
  // true for "bin", while "lem" in the same configuration is ignored.
  EXPECT_TRUE(p->set_params(config_from(R"({"processors": {"lev": {"bin": "yes"}}, "lem": "true"})"), {}));
  EXPECT_TRUE(p->bin);
  EXPECT_FALSE(p->lem);
}

TEST_F(LegacyLev, StreamTasksOnlyRepublishTheFirstReference) {
  auto p = bound(model_, "lev", "base", "stream");
  // Cleaning drops "#x" and the space after it, drops "<tag>" but keeps the spaces on both its
  // sides, and turns the full stop into a space: "one  two " with two spaces in the middle.
  p->set_task(std::make_shared<file_task_t>(1, "audio.wav", "#x one <tag> two."));
  auto first = hypotheses({"three"});
  p->process(first);
  EXPECT_EQ(first->result.text, "one  two ");
  EXPECT_EQ(words_of(first->result.hypotheses[0]), (triple_t{0, 0, 0}));
  p->set_task(std::make_shared<file_task_t>(1, "audio.wav", "other"));
  auto later = hypotheses({"four"});
  p->process(later);
  EXPECT_EQ(later->result.text, "one  two ");
  // Until the reset the first reference stays in place, even after a new task. After it, the next
  // message takes the reference of the task already set, "other", without another set_task.
  EXPECT_EQ(p->reset(), 0);
  auto after_reset = hypotheses({"four"});
  p->process(after_reset);
  EXPECT_EQ(after_reset->result.text, "other");
}

TEST_F(LegacyLev, CleaningKeepsHyphensAndDropsMarkedSpansFromBothTexts) {
  // The expected texts fit one rule: "#", "<" and ":" each drop everything up to the next space. A
  // tab does not end the span, so "#n\tb" goes as a whole. In "a<b c>d" only "<b" is dropped up to
  // the space, then the lone ">" goes too, which leaves "a cd".
  struct case_t {
    const char* in;
    const char* out;
  };
  for (const case_t& c : {case_t{"  a-b c.", "a-b c "}, case_t{"x <t> y", "x  y"}, case_t{"#n a", "a"},
                          case_t{"a #n\tb c", "a  c"}, case_t{"w:x y", "w y"}, case_t{"a<b c>d", "a cd"},
                          case_t{"«a» — b…", "«a» — b…"}}) {
    for (lev_text_mode mode : {lev_text_mode::reference, lev_text_mode::hypothesis}) {
      // lev_clean_text changes its argument in place, so each mode starts from a new copy.
      std::string text = c.in;
      lev_clean_text(text, mode);
      EXPECT_EQ(text, c.out) << c.in;
    }
  }
  // A hypothesis with "#" loses the marked word in the comparison too.
  auto p = bound(plain_);
  EXPECT_EQ(words_of(compared(*p, "one two", "one #two")), (triple_t{2, 1, 1}));
}

TEST_F(LegacyLev, ReferencesAreReadOnlyBesideTheAudio) {
  // This file is present but empty, and the text still has to come from "rec/a.trans". The lines
  // there are trimmed, the blank one is dropped, and each of the others is followed by a space:
  // "one two ".
  testing::write_file("rec/a.wav.txt", "");
  testing::write_file("rec/a.trans", "  one\r\n\n two \n");
  // Decoys: cutting four characters off "dir/x" leaves "d", and off "x/.a/b" leaves "x/". Were one
  // of these files read, "wrong" would appear as the reference.
  for (const char* outside : {"d.trans", "d.txt", "x/.trans", "x/.txt"}) testing::write_file(outside, "wrong");
  auto p = bound(plain_);
  p->set_task(std::make_shared<file_task_t>(1, "rec/a.wav", ""));
  auto msg = hypotheses({"one two"});
  p->process(msg);
  EXPECT_EQ(msg->result.text, "one two ");
  EXPECT_EQ(words_of(msg->result.hypotheses[0]), (triple_t{2, 0, 0}));
  // Cutting four characters off a path without an extension would name a
  // file outside the audio's directory ("d.trans" for "dir/x").
  for (const char* audio : {"dir/x", "rec/", "x/.a/b"}) {
    p->set_task(std::make_shared<file_task_t>(1, audio, ""));
    auto m = hypotheses({"w"});
    p->process(m);
    EXPECT_EQ(m->result.text, "") << audio;
    EXPECT_EQ(words_of(m->result.hypotheses[0]), (triple_t{0, 0, 1})) << audio;
  }
}

TEST_F(LegacyLev, RefusesOtherMessages) {
  auto p = bound(plain_);
  try {
    p->process(std::make_shared<feat_msg_t>(0));
    FAIL() << "no exception";
  } catch (const incorrect_use_exception& e) {
    // The text is compared exactly, so a change of wording in the processor has to be made here as
    // well. An exception of another type is not caught and fails the test.
    EXPECT_STREQ(e.what(), "lev_proc msg cast fail. lev_proc need decoder msg.");
  }
}

TEST(LegacyPostTable, MakesTheComparisonAlignerAndDataSetWriter) {
  // The types have to be registered before the factory is asked for them. The casts then prove
  // that these names lead to the legacy classes; no model is needed just to construct them.
  sonaro_sdk::register_engine_types();
  const auto& factory = proc_factory_t::instance();
  EXPECT_TRUE(std::dynamic_pointer_cast<lev_proc_t>(factory.create("p", "lev", nullptr).proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<aligner_proc_t>(factory.create("p", "aligner", nullptr).proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<conf_dset_proc_t>(factory.create("p", "conf_dset", nullptr).proc));
}

}  // namespace
}  // namespace sonaro
