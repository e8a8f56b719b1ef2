// The quality check as a pipeline processor: references from the task or
// from files beside the audio, the nine counters of each hypothesis, stream
// tasks, the lemma table and the failures. Expected triples are worked out by
// hand from the cleaning rules and the edit distance (word counts of the
// edit distance itself are checked in lev_stats_test.cc).

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/postproc/lem_dict.h"
#include "sonaro/postproc/lev_proc.h"

namespace sonaro {
namespace {

using nine_t = std::array<int32_t, 9>;

nine_t lev_counters(const rec_hypo_t& h) {
  return {h.num1, h.num2, h.num3, h.num4, h.num5, h.num6, h.num7, h.num8, h.num9};
}

std::shared_ptr<decoder_msg_t> lev_hypotheses(const std::vector<std::string>& texts, int flags = MSG_FINAL) {
  rec_result_t result;
  for (const auto& t : texts) {
    rec_hypo_t h;
    h.text = t;
    result.hypotheses.push_back(h);
  }
  return std::make_shared<decoder_msg_t>(flags, result, decoder_trace_t{});
}

class LevProc : public nn_test::proc_test_t {
 protected:
  static void TearDownTestSuite() { models().clear(); }

  // Archives are slow to pack under the sanitizers, so each distinct model
  // is packed once per run: one per set of top-level settings, holding the
  // processor "lev" and its "bin" twin "levbin", and the pipelines
  // "pipeline" (FILE) and "stream" (STREAM).
  static std::shared_ptr<model_t> shared_model(const std::string& top, bool with_lem_dic) {
    std::map<std::string, std::string> members = {
        {"config.json", R"({"pipeline": {"mode": "FILE"}, "stream": {"mode": "STREAM"},
            "processors": {"lev": {}, "levbin": {"bin": "true"}})" + (top.empty() ? "" : ", " + top) + "}"}};
    if (with_lem_dic) members["lem.dic"] = "коты кот\nшли идти\n";
    std::shared_ptr<model_t>& slot = models()[members["config.json"] + (with_lem_dic ? "+dic" : "")];
    if (!slot) {
      const std::string path = testing::make_archive("lev_model" + std::to_string(models().size()) + ".zarc", members);
      slot = std::make_shared<model_t>();
      EXPECT_EQ(slot->load(path, false, "config.json"), 0);
    }
    return slot;
  }
  static std::map<std::string, std::shared_ptr<model_t>>& models() {
    static std::map<std::string, std::shared_ptr<model_t>> cache;
    return cache;
  }

  std::shared_ptr<lev_proc_t> lev(const std::string& top = "", const std::string& name = "lev",
                                  const std::string& pipeline = "pipeline", bool with_lem_dic = true) {
    auto m = shared_model(top, with_lem_dic);
    auto p = std::make_shared<lev_proc_t>(m);
    EXPECT_TRUE(p->init("processors/" + name + "/", rec_params_t{pipeline, "base", "base"}));
    EXPECT_TRUE(p->set_params(m->get_config(), {}));
    return p;
  }
  // The fixture silences the log; captured lines need it on.
  static void log_info() { log_t::instance().level = LOG_INFO; }
  static void file_task(proc_t& p, const std::string& reference, const std::string& path = "audio.wav") {
    p.set_task(std::make_shared<file_task_t>(1, path, reference));
  }
};

TEST_F(LevProc, WordTriplesIgnoreCasePunctuationAndAnnotations) {
  struct row_t {
    std::string reference, hypothesis, result_text;
    std::array<int32_t, 3> words;
  };
  const std::vector<row_t> rows = {
      {"Привет, мир.", "привет мир", "Привет  мир ", {2, 0, 0}},
      {"<noise> раз #два три", "раз три", "раз  три", {2, 0, 0}},
      {"раз три", "раз#три", "раз три", {2, 0, 0}},
      {"раз три", "раз:три", "раз три", {2, 0, 0}},
      {"итак:далее раз", "итак раз", "итак раз", {2, 0, 0}},
      {"кто-то пришёл", "кто то пришел", "кто то пришёл", {3, 0, 0}},
      {"кто-то пришёл", "ктото пришел", "кто то пришёл", {3, 2, 2}},
      {"word", "word more", "word", {1, 0, 1}},
      {"", "word", "", {0, 0, 1}},
  };
  auto p = lev();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reference + " / " + r.hypothesis);
    file_task(*p, r.reference);
    auto msg = lev_hypotheses({r.hypothesis});
    EXPECT_EQ(p->process(msg), msg);
    EXPECT_EQ(msg->result.text, r.result_text);
    const nine_t n = lev_counters(msg->result.hypotheses[0]);
    EXPECT_EQ((std::array<int32_t, 3>{n[0], n[1], n[2]}), r.words);
    EXPECT_EQ(msg->result.hypotheses[0].text, r.hypothesis);  // compared on a copy
  }
}

TEST_F(LevProc, BinSwapsTheMeaningOfTheTriple) {
  auto off = lev();
  auto on = lev("", "levbin");
  for (auto* p : {off.get(), on.get()}) file_task(*p, "word");
  auto a = lev_hypotheses({"word more", "other", ""});
  auto b = lev_hypotheses({"word more", "other", ""});
  off->process(a);
  on->process(b);
  EXPECT_EQ(lev_counters(a->result.hypotheses[0]), (nine_t{1, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lev_counters(b->result.hypotheses[0]), (nine_t{1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lev_counters(a->result.hypotheses[1]), (nine_t{1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lev_counters(b->result.hypotheses[1]), (nine_t{1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lev_counters(a->result.hypotheses[2]), (nine_t{1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lev_counters(b->result.hypotheses[2]), (nine_t{1, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(LevProc, YoEqualsYeAtEveryLevel) {
  auto p = lev(R"("lev_per": "true", "lem": "true")");
  ASSERT_TRUE(p->lem_dict);
  file_task(*p, "Коты шли ёлки");
  auto msg = lev_hypotheses({"коты шли елки", "кот шли ёлки"});
  p->process(msg);
  // Characters: 4 + 3 + 4 = 11. Lemmas: КОТ ИДТИ ЁЛКИ against КОТ ИДТИ ЕЛКИ.
  EXPECT_EQ(lev_counters(msg->result.hypotheses[0]), (nine_t{3, 0, 0, 11, 0, 0, 3, 0, 0}));
  // "кот" has no entry, so its lemma is itself: one word and one
  // character off, but the same lemma as "коты".
  EXPECT_EQ(lev_counters(msg->result.hypotheses[1]), (nine_t{3, 1, 1, 11, 1, 1, 3, 0, 0}));
}

TEST_F(LevProc, ReferenceFilesBesideTheAudio) {
  std::filesystem::create_directories("audio");
  std::ofstream("audio/a.trans") << "  Первая строка,\r\n\n вторая-строка \n";
  std::ofstream("audio/b.txt") << "stem file";
  std::ofstream("audio/b.wav.txt") << "own file";
  auto p = lev();

  file_task(*p, "", "audio/a.wav");
  auto msg = lev_hypotheses({"первая строка вторая строка"});
  p->process(msg);
  EXPECT_EQ(msg->result.text, "Первая строка  вторая строка ");
  EXPECT_EQ(lev_counters(msg->result.hypotheses[0])[0], 4);
  EXPECT_EQ(lev_counters(msg->result.hypotheses[0])[2], 0);

  file_task(*p, "", "audio/b.wav");
  msg = lev_hypotheses({"own file"});
  p->process(msg);
  EXPECT_EQ(msg->result.text, "own file ");

  // The task's own text wins over any file.
  file_task(*p, "given", "audio/b.wav");
  msg = lev_hypotheses({"given"});
  p->process(msg);
  EXPECT_EQ(msg->result.text, "given");

  // No file at all: an empty reference, N = 0.
  file_task(*p, "", "audio/none.wav");
  msg = lev_hypotheses({"some words"});
  p->process(msg);
  EXPECT_EQ(msg->result.text, "");
  EXPECT_EQ(lev_counters(msg->result.hypotheses[0]), (nine_t{0, 0, 2, 0, 0, 0, 0, 0, 0}));
}

TEST_F(LevProc, BufferTasksUseTheirTextAndNoFile) {
  std::ofstream(".txt") << "from a file";
  auto p = lev();
  p->set_task(std::make_shared<buf_task_t>(1, nullptr, nullptr, "buffer, text"));
  auto msg = lev_hypotheses({"buffer text"});
  p->process(msg);
  EXPECT_EQ(msg->result.text, "buffer  text");
  EXPECT_EQ(lev_counters(msg->result.hypotheses[0])[0], 2);
  p->set_task(std::make_shared<buf_task_t>(1, nullptr, nullptr, ""));
  msg = lev_hypotheses({"x"});
  p->process(msg);
  EXPECT_EQ(msg->result.text, "");
}

// A file read in blocks gives growing results on the way: they carry the
// reference but are not counted against it; the message that ends the
// input is.
TEST_F(LevProc, FileInBlocksIsCountedAtItsEnd) {
  auto p = lev();
  file_task(*p, "раз два три");
  for (const char* growing : {"раз", "раз два"}) {
    auto msg = lev_hypotheses({growing}, MSG_DATA);
    p->process(msg);
    EXPECT_EQ(msg->result.text, "раз два три") << growing;
    EXPECT_EQ(lev_counters(msg->result.hypotheses[0]), nine_t{}) << growing;
  }
  auto last = lev_hypotheses({"раз два три"}, MSG_END_EMPTY);
  p->process(last);
  EXPECT_EQ(lev_counters(last->result.hypotheses[0])[0], 3);
}

TEST_F(LevProc, StreamTasksOnlyCarryTheStoredReference) {
  auto p = lev("", "lev", "stream");
  EXPECT_EQ(p->task_mode, 2);
  file_task(*p, "Первый, текст");
  auto first = lev_hypotheses({"другое"});
  first->result.hypotheses[0].num1 = 7;
  p->process(first);
  EXPECT_EQ(first->result.text, "Первый  текст");
  EXPECT_EQ(lev_counters(first->result.hypotheses[0]), (nine_t{7, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Later messages get the stored reference, whatever the task now says.
  file_task(*p, "второй");
  auto later = lev_hypotheses({"x"});
  p->process(later);
  EXPECT_EQ(later->result.text, "Первый  текст");

  // reset starts a new task's reference.
  EXPECT_EQ(p->reset(), 0);
  EXPECT_FALSE(p->loaded);
  auto next = lev_hypotheses({"x"});
  p->process(next);
  EXPECT_EQ(next->result.text, "второй");
}

TEST_F(LevProc, InvalidUtf8ReferenceSkipsOnlyTheCharacterCounts) {
  auto p = lev(R"("lev_per": "true")");
  file_task(*p, "bad\xD0 word");
  auto msg = lev_hypotheses({"bad\xD0 word", "word"});
  log_info();
  testing::captured_log_t log;
  ASSERT_NO_THROW(p->process(msg));
  EXPECT_EQ(lev_counters(msg->result.hypotheses[0]), (nine_t{2, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lev_counters(msg->result.hypotheses[1]), (nine_t{2, 1, 1, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].first, LOG_ERROR);
  EXPECT_NE(log.lines()[0].second.find("audio.wav"), std::string::npos);
  EXPECT_NE(log.lines()[0].second.find("not valid UTF-8"), std::string::npos);

  // A later message of the same task does not repeat the error; a valid
  // reference counts characters again.
  p->process(lev_hypotheses({"word"}));
  EXPECT_EQ(log.lines().size(), 1u);
  file_task(*p, "ok");
  auto good = lev_hypotheses({"ok"});
  p->process(good);
  EXPECT_EQ(lev_counters(good->result.hypotheses[0]), (nine_t{1, 0, 0, 2, 0, 0, 0, 0, 0}));
}

TEST_F(LevProc, LemmaTableIsReadOnce) {
  log_info();
  testing::captured_log_t log;
  auto p = lev(R"("lem": "true")", "lev", "pipeline", true);
  const auto first = p->lem_dict;
  ASSERT_TRUE(first);
  EXPECT_TRUE(p->set_params(p->model->get_config(), {}));
  EXPECT_TRUE(p->set_params(p->model->get_config(), {}));
  EXPECT_EQ(p->lem_dict, first);
  int loads = 0;
  for (const auto& [level, text] : log.lines()) loads += text == "Lem dict is loaded";
  EXPECT_EQ(loads, 1);
}

TEST_F(LevProc, MissingLemmaTableTurnsLemmasOff) {
  log_info();
  testing::captured_log_t log;
  auto p = lev(R"("lem": "true")", "lev", "pipeline", false);
  EXPECT_FALSE(p->lem);
  EXPECT_FALSE(p->lem_dict);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(),
            (std::pair<int, std::string>{
                LOG_ERROR, "Lemmezation: Dict file not found: lem.dic. Calculating quality without lemmezation."}));
  file_task(*p, "коты");
  auto msg = lev_hypotheses({"коты"});
  p->process(msg);
  EXPECT_EQ(lev_counters(msg->result.hypotheses[0]), (nine_t{1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(LevProc, RefusesOtherMessages) {
  auto p = lev();
  file_task(*p, "x");
  try {
    p->process(std::make_shared<feat_msg_t>(0, std::vector<std::vector<float>>{{1.0f}}));
    ADD_FAILURE() << "accepted a feature message";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "lev_proc msg cast fail. lev_proc need decoder msg.");
  }
  EXPECT_EQ(p->describe(), "lev_proc_t()");
}

}  // namespace
}  // namespace sonaro
