// The inverse text normalisation processor with both engines. The network
// tests bind the tiny networks of tools/postproc/make_text_net_fixtures.py:
// its linear network maps each input subword alone (ДВЕСТИ "▁2", СОРОК "4",
// ТРИ "3" at 0.9, ПЯТЬ "▁5", ПРОЦЕНТОВ "%" at 0.9, ШЕСТЬ "▁6" at 0.6, И "▁",
// everything else "no change"), so the expected texts follow by hand; its
// BiLSTM learnt that СОРОК after ДВЕСТИ is "4" and "▁4" elsewhere, and its
// rows are checked against torch's.

#include "sonaro/postproc/post_proc_nn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/postproc/tests/text_net_test_support.h"
#include "sonaro/postproc/text_net_input.h"
#include "sonaro/text/post_proc.h"

namespace sonaro::text_net_test {
namespace {

class PostProcNn : public text_net_test_t {
 protected:
  std::string itn(post_proc_nn_t& proc, const std::string& text, int flags = 4) {
    auto msg = words_message(blank_words(text), flags);
    EXPECT_EQ(proc.process(msg), msg);
    return msg->result.hypotheses[0].text;
  }
};

TEST_F(PostProcNn, SimpleEngineWithoutANetwork) {
  const auto proc = make<post_proc_nn_t>("itn", "post_proc");
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->describe(), "post_proc");
  EXPECT_FALSE(proc->only_final);
  EXPECT_EQ(proc->min_score, 0.5f);
  ASSERT_TRUE(proc->load_model(text_net_archive(), names));
  ASSERT_TRUE(proc->set_model(names));
  EXPECT_TRUE(proc->use_simple);
  EXPECT_TRUE(proc->only_final);
  EXPECT_EQ(proc->min_score, 0.85f);

  // Only final messages (4 or 16, not 32) are rewritten.
  const struct {
    int flags;
    const char* text;
  } cases[] = {{4, "5"}, {16, "5"}, {20, "5"}, {0, "пять"}, {1, "пять"}, {36, "пять"}, {48, "пять"}};
  for (const auto& c : cases) EXPECT_EQ(itn(*proc, "пять", c.flags), c.text) << c.flags;
  ASSERT_TRUE(proc->set_params(model->get_config(), {{"post_nums_only_final", "false"}, {"post_nums_min_score", "0.5"}}));
  EXPECT_EQ(proc->min_score, 0.5f);
  EXPECT_EQ(itn(*proc, "пять", 0), "5");

  EXPECT_THROW(proc->process(std::make_shared<other_msg_t>()), incorrect_use_exception);
  // Disabled: everything passes, whatever its kind.
  ASSERT_TRUE(proc->set_params(model->get_config(), {{"post_nums_enabled", "false"}}));
  const auto other = std::make_shared<other_msg_t>();
  EXPECT_EQ(proc->process(other), other);

  EXPECT_TRUE(proc->unload_model(names));
  EXPECT_FALSE(model->has_component("text_transforms", "a_simple_inversed_normalization"));
}

TEST_F(PostProcNn, SimpleModeBeforeBinding) {
  const auto proc = make<post_proc_nn_t>("itn", "post_proc");
  ASSERT_TRUE(proc);
  EXPECT_FALSE(proc->check_model(names));  // no component yet, but the simple mode is chosen
  EXPECT_TRUE(proc->use_simple);
  try {
    proc->process(words_message({"пять"}, 4));
    ADD_FAILURE();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "ITN error: can't use NN and simple engines...");
  }
}

TEST_F(PostProcNn, NetworkConfigurationDoesNotBind) {
  // "itn" names network files the archive lacks.
  const auto proc = make<post_proc_nn_t>("itn_nn", "post_proc");
  ASSERT_TRUE(proc);
  EXPECT_FALSE(proc->check_model(names));
  EXPECT_FALSE(proc->use_simple);
  EXPECT_FALSE(proc->set_model(names));
  EXPECT_FALSE(proc->load_model(text_net_archive(), names));
}

TEST_F(PostProcNn, LinearNetworkRewritesRunsOfNumberWords) {
  const auto proc = bound<post_proc_nn_t>("itn_lin", "post_proc");
  ASSERT_TRUE(proc);
  EXPECT_FALSE(proc->use_simple);
  EXPECT_EQ(proc->min_score, 0.85f);
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"двести сорок три", "243"},            // closed by the end token: covers the last word
      {"кот двести сорок три кот", "кот 243 кот"},
      {"двести кот", "2 кот"},                // closed by the next word's token
      {"пять процентов.", "5%."},             // the last word's mark follows the digits
      {"двести сорок три,", "243,"},
      {"двести сорок три пять", "243 5"},     // "▁5" decodes with its blank
      {"собака пять процентов", "собака 5%"},  // no spelling: the unknown id
      {"шесть", "шесть"},                     // mean 0.6 is below 0.85
      {"сорок трик", "сорок трик"},           // the run ends inside "трик" ("▁ТРИ" + "К")
      {"кот и кот", "кот и кот"},             // "▁" decodes to nothing
      {"кот", "кот"},
  };
  for (const auto& c : cases) EXPECT_EQ(itn(*proc, c.in), c.out) << c.in;
  // A word spelt with no subword is the unknown id too, which ends a run;
  // an empty word stays a word, and the text is the words joined by blanks.
  auto msg = words_message({"двести", "", "сорок", "три"}, 4);
  proc->process(msg);
  EXPECT_EQ(msg->result.hypotheses[0].text, "2  43");
  ASSERT_EQ(msg->result.hypotheses[0].words.size(), 3u);
  EXPECT_EQ(msg->result.hypotheses[0].words[1].word, "");
  ASSERT_TRUE(proc->set_params(model->get_config(), {{"post_nums_min_score", "0.5"}}));
  EXPECT_EQ(itn(*proc, "шесть"), "6");
}

TEST_F(PostProcNn, ReplacedWordsMergeAndTheOldTextIsKept) {
  const auto proc = bound<post_proc_nn_t>("itn_lin", "post_proc");
  ASSERT_TRUE(proc);
  auto msg = words_message({"кот", "двести", "сорок", "три"}, 16);
  rec_hypo_t empty;
  empty.text = "untouched";
  msg->result.hypotheses.push_back(empty);
  proc->process(msg);
  const rec_hypo_t& h = msg->result.hypotheses[0];
  EXPECT_EQ(h.text, "кот 243");
  EXPECT_EQ(h.text2, "кот двести сорок три");
  ASSERT_EQ(h.words.size(), 2u);
  EXPECT_EQ(h.words[0].word, "кот");
  EXPECT_EQ(h.words[0].word_id, 10.0f);
  const rec_word_t& merged = h.words[1];
  EXPECT_EQ(merged.word, "243");
  EXPECT_EQ(merged.text2, "двести сорок три");
  EXPECT_EQ(merged.word_id, -1.0f);
  EXPECT_EQ(merged.start, 1.0f);
  EXPECT_EQ(merged.end, 3.5f);
  EXPECT_FLOAT_EQ(merged.score, (0.2f + 0.3f + 0.4f) / 3.0f);
  EXPECT_EQ(msg->result.hypotheses[1].text, "untouched");  // no words: left alone

  // One word keeps its own id, times and score.
  auto one = words_message({"кот", "двести"}, 4);
  proc->process(one);
  ASSERT_EQ(one->result.hypotheses[0].words.size(), 2u);
  const rec_word_t& w = one->result.hypotheses[0].words[1];
  EXPECT_EQ(w.word, "2");
  EXPECT_EQ(w.text2, "двести");
  EXPECT_EQ(w.word_id, 11.0f);
  EXPECT_EQ(w.start, 1.0f);
  EXPECT_EQ(w.end, 1.5f);
  EXPECT_FLOAT_EQ(w.score, 0.2f);

  // A hypothesis with no run still gets its text rebuilt and the old one kept.
  auto plain = words_message({"кот", "кот"}, 4);
  plain->result.hypotheses[0].text = "кот  кот";
  proc->process(plain);
  EXPECT_EQ(plain->result.hypotheses[0].text, "кот кот");
  EXPECT_EQ(plain->result.hypotheses[0].text2, "кот  кот");
}

TEST_F(PostProcNn, OnlyFinalMessagesByDefault) {
  const auto proc = bound<post_proc_nn_t>("itn_lin", "post_proc");
  ASSERT_TRUE(proc);
  const struct {
    int flags;
    const char* text;
  } cases[] = {{4, "243"}, {16, "243"}, {0, "двести сорок три"}, {2, "двести сорок три"},
               {36, "двести сорок три"}, {48, "двести сорок три"}};
  for (const auto& c : cases) EXPECT_EQ(itn(*proc, "двести сорок три", c.flags), c.text) << c.flags;
  ASSERT_TRUE(proc->set_params(model->get_config(), {{"post_nums_only_final", "false"}}));
  EXPECT_EQ(itn(*proc, "двести сорок три", 0), "243");
  EXPECT_THROW(proc->process(std::make_shared<other_msg_t>()), incorrect_use_exception);
}

// Without unknown and end ids (-1) the tokens become rows of zeros: the
// network answers "no change" for them and nothing is written outside a row.
TEST_F(PostProcNn, AbsentUnknownAndEndIdsGiveEmptyRows) {
  const auto proc = bound<post_proc_nn_t>("itn_nounk", "post_proc");
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->in_eos_id, -1);
  EXPECT_EQ(itn(*proc, "собака двести"), "собака 2");
  EXPECT_EQ(itn(*proc, "двести сорок три"), "243");
}

TEST_F(PostProcNn, NetworkWidthsAreCheckedAtBinding) {
  for (const char* key : {"itn_narrow_in", "itn_narrow_out"}) {
    const auto proc = make<post_proc_nn_t>(key, "post_proc");
    ASSERT_TRUE(proc);
    ASSERT_TRUE(proc->load_model(text_net_archive(), names)) << key;
    ASSERT_TRUE(proc->check_model(names)) << key;
    EXPECT_FALSE(proc->set_model(names)) << key;
  }
}

// A network answering outside the output vocabulary, or with too few rows,
// leaves the words as they were instead of failing the pipeline.
TEST_F(PostProcNn, UnusableNetworkAnswersLeaveTheHypothesis) {
  const auto proc = bound<post_proc_nn_t>("itn_lin", "post_proc");
  ASSERT_TRUE(proc);
  auto net = std::make_shared<nn_test::stand_in_net_t>();
  proc->net = net;
  const int eos = proc->out_eos_id;
  net->answer = [eos](const nn_test::rows_t& in) {
    nn_test::rows_t out(in.size(), std::vector<float>(out_vocab + 2, -5.0f));
    for (auto& row : out) row[out_vocab + 1] = -0.1f;
    out.back()[static_cast<std::size_t>(eos)] = 0.0f;
    return out;
  };
  EXPECT_EQ(itn(*proc, "двести сорок три"), "двести сорок три");
  net->answer = [](const nn_test::rows_t& in) { return nn_test::rows_t(in.size() - 1, std::vector<float>(out_vocab)); };
  EXPECT_EQ(itn(*proc, "двести сорок три"), "двести сорок три");
  EXPECT_EQ(net->calls.size(), 2u);
}

// A mean score equal to the minimum passes, one below it keeps the words.
// The stand-in answers log 1 = 0 for a "6" token, so the mean is exactly 1
// and the boundary is met exactly.
TEST_F(PostProcNn, MeanEqualToTheMinimumScorePasses) {
  const auto proc = bound<post_proc_nn_t>("itn_lin", "post_proc");
  ASSERT_TRUE(proc);
  int six = -1;
  for (int i = 0; i < proc->out_dict->vocab_size() && six < 0; ++i) {
    std::string text = proc->out_dict->decode({static_cast<int16_t>(i)});
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (text == "6") six = i;
  }
  ASSERT_GE(six, 0);
  auto net = std::make_shared<nn_test::stand_in_net_t>();
  proc->net = net;
  const int eos = proc->out_eos_id;
  const struct {
    float six_log;  // the stand-in's score of "6"
    const char* min_score;
    const char* out;
  } cases[] = {{0.0f, "1", "6"}, {0.0f, "0.5", "6"}, {std::log(0.5f), "0.75", "шесть"}};
  for (const auto& c : cases) {
    net->answer = [six, eos, &c](const nn_test::rows_t& in) {
      nn_test::rows_t out(in.size(), std::vector<float>(out_vocab, -5.0f));
      for (auto& row : out) row[static_cast<std::size_t>(six)] = c.six_log;
      out.back()[static_cast<std::size_t>(six)] = -5.0f;
      out.back()[static_cast<std::size_t>(eos)] = 0.0f;
      return out;
    };
    ASSERT_TRUE(proc->set_params(model->get_config(), {{"post_nums_min_score", c.min_score}}));
    EXPECT_EQ(itn(*proc, "шесть"), c.out) << c.min_score;
  }
  // A least mean probability past 1 would keep every run of words.
  EXPECT_THROW(proc->set_params(model->get_config(), {{"post_nums_min_score", "1.0001"}}), runtime_exception);
}

// Recurrent state must not leak from one hypothesis into the next: every
// hypothesis reaches the network from a fresh start.
TEST_F(PostProcNn, EveryHypothesisStartsTheNetworkAfresh) {
  const auto proc = bound<post_proc_nn_t>("itn_lin", "post_proc");
  ASSERT_TRUE(proc);
  auto net = std::make_shared<nn_test::stand_in_net_t>();
  proc->net = net;
  auto msg = words_message({"двести", "сорок"}, 4);
  msg->result.hypotheses.push_back(msg->result.hypotheses[0]);
  msg->result.hypotheses.push_back(msg->result.hypotheses[0]);
  proc->process(msg);
  EXPECT_EQ(net->calls.size(), 3u);
  EXPECT_EQ(net->resets, 3);
}

TEST_F(PostProcNn, SeveralLmNamesLoadAndBindTheSameComponents) {
  const rec_params_t ab{"pipeline", "base", "a,b"};
  const auto proc = make<post_proc_nn_t>("itn_lin", "post_proc");
  ASSERT_TRUE(proc);
  EXPECT_FALSE(proc->check_model(ab));
  ASSERT_TRUE(proc->load_model(text_net_archive(), ab));
  for (const char* lm : {"a", "b"}) {
    const std::string c = std::string(lm) + "_lin";
    EXPECT_TRUE(model->has_component("dnet", c));
    EXPECT_TRUE(model->has_component("dict", c + "_input"));
    EXPECT_TRUE(model->has_component("dict", c + "_output"));
  }
  ASSERT_TRUE(proc->set_model(ab));
  EXPECT_EQ(itn(*proc, "двести сорок три"), "243");

  EXPECT_TRUE(proc->copy_model(ab, {"pipeline", "base", "c;d"}));
  EXPECT_TRUE(model->has_component("dict", "d_lin_output"));
  EXPECT_FALSE(proc->copy_model({"pipeline", "base", "x"}, {"pipeline", "base", "y"}));

  // Unloading drops the dictionaries with the network.
  EXPECT_TRUE(proc->unload_model(ab));
  for (const char* lm : {"a", "b"}) {
    const std::string c = std::string(lm) + "_lin";
    EXPECT_FALSE(model->has_component("dnet", c));
    EXPECT_FALSE(model->has_component("dict", c + "_input"));
    EXPECT_FALSE(model->has_component("dict", c + "_output"));
  }
  EXPECT_FALSE(proc->check_model(ab));
}

struct bilstm_case_t {
  std::vector<std::string> words;
  nn_test::rows_t logp;
};

std::vector<bilstm_case_t> bilstm_cases() {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/itn_bilstm_cases.txt");
  EXPECT_TRUE(in.is_open());
  std::vector<bilstm_case_t> cases;
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::string head;
    l >> head;
    if (head == "case") {
      cases.emplace_back();
      for (std::string w; l >> w;) cases.back().words.push_back(w);
    } else if (head == "row" && !cases.empty()) {
      cases.back().logp.emplace_back();
      for (float v; l >> v;) cases.back().logp.back().push_back(v);
    }
  }
  return cases;
}

TEST_F(PostProcNn, BilstmNetworkMatchesTorch) {
  const auto proc = bound<post_proc_nn_t>("itn_bi", "post_proc");
  ASSERT_TRUE(proc);
  const auto cases = bilstm_cases();
  ASSERT_EQ(cases.size(), 5u);
  for (const auto& c : cases) {
    std::vector<rec_word_t> words;
    for (const auto& w : c.words) words.push_back(rec_word_t{w, "", 0, 0, 0, 0});
    word_tokens_t tokens = tokenize_words(*proc->in_dict, words);
    tokens.ids.push_back(static_cast<int16_t>(proc->in_eos_id));
    dnet_forward_opts_t opts;
    opts.final = 1;
    opts.as_rows = 1;
    proc->net->reset();
    const auto out = std::dynamic_pointer_cast<float_matrix_t>(
        proc->net->forward(one_hot_rows(tokens.ids, proc->in_dict->vocab_size()), opts));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->data.size(), c.logp.size());
    for (std::size_t r = 0; r < c.logp.size(); ++r) {
      ASSERT_EQ(out->data[r].size(), c.logp[r].size());
      for (std::size_t k = 0; k < c.logp[r].size(); ++k) EXPECT_NEAR(out->data[r][k], c.logp[r][k], 2e-4) << r << " " << k;
    }
  }
  proc->reset();
  // The targets the generator trained for, read as the runs they make.
  const struct {
    const char* in;
    const char* out;
  } texts[] = {{"двести сорок три", "243"}, {"сорок три", "43"}, {"кот сорок", "кот 4"},
               {"двести кот сорок три", "2 кот 43"}, {"кот", "кот"}};
  for (const auto& t : texts) EXPECT_EQ(itn(*proc, t.in), t.out) << t.in;
}

}  // namespace
}  // namespace sonaro::text_net_test
