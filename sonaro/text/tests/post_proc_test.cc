/*
 * Tests post_proc_t, which rewrites spoken numbers as digits inside decoder messages, and the
 * helpers merge_words and lm_names. The fixture tests set the dictionary by hand and pass messages
 * through process, checking words, texts, times and scores. The binding tests at the end use a
 * loaded model instead: load_model creates a dictionary component per LM name, check_model and
 * set_model need those components, and unload_model removes them.
 */
#include "sonaro/text/post_proc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/text/text_registration.h"
#include "sonaro/text/tests/text_dict_fixture.h"

namespace sonaro::testing {
namespace {

// A hypothesis of the words of `text`; word i has id 10 + i, start i, end
// i + 0.5 and score `scores[i]` (0.5 when not given).
rec_hypo_t hypo_of(const std::string& text, const std::vector<float>& scores = {}) {
  rec_hypo_t h;
  std::istringstream in(text);
  std::string w;
  for (int i = 0; in >> w; ++i) {
    const float score = i < static_cast<int>(scores.size()) ? scores[i] : 0.5f;
    h.words.push_back(rec_word_t{w, "", 10.0f + i, float(i), i + 0.5f, score});
  }
  h.text = text;
  // A marker: it survives only when process leaves the hypothesis alone, since a rewrite puts the
  // spoken text here.
  h.text2 = "before";
  return h;
}

std::shared_ptr<decoder_msg_t> message_of(std::vector<rec_hypo_t> hypos, int flags = 0) {
  rec_result_t result;
  result.hypotheses = std::move(hypos);
  return std::make_shared<decoder_msg_t>(flags, std::move(result), decoder_trace_t{});
}

// The processor gets no model; its dictionary is put in directly, so process works without
// load_model or set_model.
class PostProc : public ::testing::Test {
 protected:
  PostProc() : proc(nullptr) { proc.dict = load_dict("num2words_ru.json"); }

  // process edits the message in place and returns the same pointer, so the result is read from
  // msg.
  rec_hypo_t run(rec_hypo_t h, int flags = 0) {
    auto msg = message_of({std::move(h)}, flags);
    const auto out = proc.process(msg);
    EXPECT_EQ(out, msg);
    return msg->result.hypotheses.at(0);
  }

  post_proc_t proc;
};

std::vector<std::string> texts(const rec_hypo_t& h) {
  std::vector<std::string> out;
  for (const auto& w : h.words) out.push_back(w.word);
  return out;
}

// The number's words shrink to digits while a kind word such as "номер" or "декабря" stays as
// text. Punctuation inside a span is dropped and that after its last word is kept: "номер, пять!"
// loses the comma but not the "!". In "сорок два, сорок три" the comma ends the first of two
// spans, so it stays.
TEST_F(PostProc, NumbersBecomeDigits) {
  EXPECT_EQ(proc.describe(), "simple_inversed_normalization");
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"двадцать пять", "25"},
      {"мы купили две тысячи двадцать пять книг", "мы купили 2025 книг"},
      {"номер пять", "номер 5"},
      {"номер, пять!", "номер 5!"},
      {"пятого, декабря.", "5 декабря."},
      {"ноль пять", "05"},
      {"тысяча", "1000"},
      {"сорок два, сорок три", "42, 43"},
      {"Четырёх", "4"},
      {"в две тысячи двадцатом году", "в 2020 году"},
  };
  for (const auto& c : cases) {
    const rec_hypo_t h = run(hypo_of(c.text));
    EXPECT_EQ(h.text, c.result) << c.text;
    EXPECT_EQ(h.text2, c.text) << c.text;
  }
  // Beyond 32 bits no span is found: the words stay and so do both texts.
  const rec_hypo_t large = run(hypo_of("три миллиарда пять"));
  EXPECT_EQ(large.text, "три миллиарда пять");
  EXPECT_EQ(large.text2, "before");
}

TEST_F(PostProc, PercentSpanBecomesOneWord) {
  // The three words merge into one: the start is the first word's 0, the end the last word's 2 +
  // 0.5, and the score the mean (0.25 + 0.5 + 0.75) / 3 = 0.5. The full stop moves behind the
  // percent sign.
  const rec_hypo_t h = run(hypo_of("двадцать пять процентов.", {0.25f, 0.5f, 0.75f}));
  ASSERT_EQ(h.words.size(), 1u);
  const rec_word_t& w = h.words[0];
  EXPECT_EQ(w.word, "25%.");
  EXPECT_EQ(w.text2, "двадцать пять процентов.");
  EXPECT_EQ(w.word_id, -1.0f);
  EXPECT_EQ(w.start, 0.0f);
  EXPECT_EQ(w.end, 2.5f);
  EXPECT_FLOAT_EQ(w.score, 0.5f);
  EXPECT_EQ(h.text, "25%.");
  EXPECT_EQ(h.text2, "двадцать пять процентов.");
}

TEST_F(PostProc, SingleWordSpanKeepsItsWordRecord) {
  // A span of one word keeps its own id, 10 + 1, with its times and score; the id -1 marks a merge
  // of several words.
  const rec_hypo_t h = run(hypo_of("это тысяча", {0.1f, 0.7f}));
  ASSERT_EQ(h.words.size(), 2u);
  EXPECT_EQ(h.words[1].word, "1000");
  EXPECT_EQ(h.words[1].text2, "тысяча");
  EXPECT_EQ(h.words[1].word_id, 11.0f);
  EXPECT_EQ(h.words[1].start, 1.0f);
  EXPECT_EQ(h.words[1].end, 1.5f);
  EXPECT_EQ(h.words[1].score, 0.7f);
}

TEST_F(PostProc, HypothesesWithoutNumbers) {
  // No span at all: nothing changes, the second text included.
  rec_hypo_t plain = hypo_of("привет  мир");
  // The double blank tells the cases apart: it survives while the text is left alone and shrinks
  // to one blank when the text is joined anew from the words.
  const rec_hypo_t same = run(plain);
  EXPECT_EQ(same.text, "привет  мир");
  EXPECT_EQ(same.text2, "before");
  EXPECT_THAT(texts(same), ::testing::ElementsAre("привет", "мир"));
  // A lone kind word is a skipped span: the words stay, the texts are rebuilt.
  const rec_hypo_t kind = run(hypo_of("много  процентов"));
  EXPECT_THAT(texts(kind), ::testing::ElementsAre("много", "процентов"));
  EXPECT_EQ(kind.text, "много процентов");
  EXPECT_EQ(kind.text2, "много  процентов");
  // No words: left alone.
  rec_hypo_t empty;
  empty.text = "x";
  EXPECT_EQ(run(empty).text, "x");
}

TEST_F(PostProc, EveryHypothesisWhateverTheFlags) {
  // Partial and final messages are treated alike here, unlike in post_proc_nn_t with only_final
  // set.
  for (int flags : {0, 4, 16, 32}) {
    auto msg = message_of({hypo_of("пять"), hypo_of("шесть семь")}, flags);
    proc.process(msg);
    EXPECT_EQ(msg->result.hypotheses[0].text, "5") << flags;
    EXPECT_EQ(msg->result.hypotheses[1].text, "6 7") << flags;
  }
}

TEST_F(PostProc, DictionaryWithoutOrderWordsPassesMessages) {
  proc.dict = load_dict("sparse.json");
  EXPECT_EQ(run(hypo_of("пять")).text, "пять");
}

struct post_proc_other_msg_t : msg_t {
  int size() const override { return 0; }
};

TEST_F(PostProc, OtherMessagesAreRefused) {
  try {
    proc.process(std::make_shared<post_proc_other_msg_t>());
    ADD_FAILURE();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "post_proc_t msg casting fail. post_proc_t need decoder_msg_t.");
  }
}

TEST(MergeWords, OneSeveralNone) {
  const rec_word_t one = merge_words({rec_word_t{"пять", "x", 3.0f, 1.0f, 2.0f, 0.25f}});
  EXPECT_EQ(one.word, "пять");
  EXPECT_EQ(one.text2, "пять");
  EXPECT_EQ(one.word_id, 3.0f);
  EXPECT_EQ(one.score, 0.25f);
  const rec_word_t two = merge_words({rec_word_t{"a", "", 1.0f, 1.0f, 2.0f, 0.25f},
                                      rec_word_t{"b", "", 2.0f, 3.0f, 4.0f, 0.5f}});
  EXPECT_EQ(two.word, "");
  EXPECT_EQ(two.text2, "a b");
  EXPECT_EQ(two.word_id, -1.0f);
  EXPECT_EQ(two.start, 1.0f);
  EXPECT_EQ(two.end, 4.0f);
  EXPECT_EQ(two.score, 0.375f);
  EXPECT_THROW(merge_words({}), std::runtime_error);
}

// Both separators split alike and empty pieces are dropped, so "b;;c" gives two names, not three.
TEST(LmNames, SplitAtCommasAndSemicolons) {
  EXPECT_THAT(lm_names("a,b;;c"), ::testing::ElementsAre("a", "b", "c"));
  EXPECT_TRUE(lm_names("").empty());
}

}  // namespace
}  // namespace sonaro::testing

namespace sonaro::testing {
namespace {

TEST(PostProcBinding, ComponentsPerLmName) {
  register_text_types(proc_factory_t::instance());
  auto model = std::make_shared<model_t>();
  ASSERT_EQ(model->load(dict_archive(), false, "itn_config.json"), MODEL_OK);
  post_proc_t proc(model);
  const rec_params_t ab{"pipeline", "base", "a,b"};
  const std::string a = "a_simple_inversed_normalization";
  const std::string b = "b_simple_inversed_normalization";
  {
    captured_log_t log;
    // The model is loaded but has no dictionary component for these names yet, so the check fails
    // and the log names the first one.
    EXPECT_FALSE(proc.check_model(ab));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().second, "transforms component " + a + " not found for combination: a,b");
  }
  // Loading and binding use the same names: one component per LM name.
  ASSERT_TRUE(proc.load_model(dict_archive(), ab));
  EXPECT_TRUE(model->has_component("text_transforms", a));
  EXPECT_TRUE(model->has_component("text_transforms", b));
  ASSERT_TRUE(proc.check_model(ab));
  ASSERT_TRUE(proc.set_model(ab));
  ASSERT_TRUE(proc.dict);
  EXPECT_EQ(proc.dict->cardinal_words.at("ДВАДЦАТЬ"), 20);  // a's dictionary, not b's

  // The source and target lists may use different separators. A copy from a name without a
  // component, such as x, returns false.
  EXPECT_TRUE(proc.copy_model(ab, {"pipeline", "base", "c;d"}));
  EXPECT_TRUE(model->has_component("text_transforms", "c_simple_inversed_normalization"));
  EXPECT_TRUE(model->has_component("text_transforms", "d_simple_inversed_normalization"));
  EXPECT_FALSE(proc.copy_model({"pipeline", "base", "x"}, {"pipeline", "base", "y"}));

  EXPECT_TRUE(proc.unload_model(ab));
  EXPECT_FALSE(model->has_component("text_transforms", a));
  EXPECT_FALSE(model->has_component("text_transforms", b));
  EXPECT_FALSE(proc.check_model(ab));

  captured_log_t log;
  // This list holds separators only and splits into no names, so there is nothing to bind.
  EXPECT_FALSE(proc.set_model({"pipeline", "base", ",;"}));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().second, "itn proc Empty LM list");
}

TEST(PostProcBinding, MissingDictionaryFailsTheLoad) {
  register_text_types(proc_factory_t::instance());
  auto model = std::make_shared<model_t>();
  ASSERT_EQ(model->load(dict_archive(), false, "itn_config.json"), MODEL_OK);
  post_proc_t proc(model);
  // "z" names no dictionary file: the component cannot be made.
  EXPECT_FALSE(proc.load_model(dict_archive(), {"pipeline", "base", "z"}));
  // The failed load must not leave a component behind under that name.
  EXPECT_FALSE(model->has_component("text_transforms", "z_simple_inversed_normalization"));
}

}  // namespace
}  // namespace sonaro::testing
