// The legacy lattice processor over hand-built traces. Every expected
// lattice below was worked out by hand from the traces (the steps are in
// the comments): best path, expansions of its word ends, then per start
// frame the de-duplication, the cut to "lattice_branch_topn", the
// reachability of the start frame and the final order. Frame f's score
// offset is f, so a path score is the token's score plus its end frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/msg.h"
#include "sorvik0/post/lattice_proc.h"
#include "sorvik0/post/tests/post_test_support.h"

namespace sonaro {
namespace {

using post_test::make_trace;

const char* const kLatticeConfig = R"({"processors": {"lat": {"make_lattice": "true"}}})";

struct alt_t {
  std::string text;
  int32_t word;
  int32_t start;
  int32_t end;
  bool best;
  float score;
  float path_score;
};

std::vector<std::vector<alt_t>> flatten(const lattice_t& lattice) {
  std::vector<std::vector<alt_t>> out;
  for (const auto& list : lattice) {
    out.emplace_back();
    for (const rec_alternative_t& a : list) {
      EXPECT_EQ(a.score2, 0.0f);
      out.back().push_back({a.text, a.word_id, a.start_frame, a.end_frame, a.best_path, a.score, a.path_score});
    }
  }
  return out;
}

void expect_lattice(const lattice_t& got, const std::vector<std::vector<alt_t>>& want, const std::string& label) {
  const auto flat = flatten(got);
  ASSERT_EQ(flat.size(), want.size()) << label;
  for (size_t s = 0; s < want.size(); ++s) {
    ASSERT_EQ(flat[s].size(), want[s].size()) << label << " list " << s;
    for (size_t i = 0; i < want[s].size(); ++i) {
      const alt_t& g = flat[s][i];
      const alt_t& w = want[s][i];
      const std::string at = label + " list " + std::to_string(s) + " entry " + std::to_string(i);
      EXPECT_EQ(g.text, w.text) << at;
      EXPECT_EQ(g.word, w.word) << at;
      EXPECT_EQ(g.start, w.start) << at;
      EXPECT_EQ(g.end, w.end) << at;
      EXPECT_EQ(g.best, w.best) << at;
      EXPECT_FLOAT_EQ(g.score, w.score) << at;
      EXPECT_FLOAT_EQ(g.path_score, w.path_score) << at;
    }
  }
}

// Best path w00 (frame 1), w03 (frame 3). Frame 1 also ends w01 (-2) and
// w02 (-20, outside the beam of 10); frame 3 also ends w04 (-1). A trace-back
// stops at the first token that ends no word, so every expansion's path is
// its candidate alone and lands in list 0.
decoder_trace_t single_word_ends(int16_t first_lm = 0) {
  return make_trace({{{0, 0, 2, -1, 0}},
                     {{0, 3, -1, 0, first_lm}, {-2, 4, -1, 0, 0}, {-20, 5, -1, 0, 0}},
                     {{0, 0, 4, 0, 0}},
                     {{0, 6, -1, 0, 0}, {-1, 7, -1, 0, 0}},
                     {{0, 0, 0, 0, 0}}},
                    4, 0, {0});
}

// Best path w00 (frame 1), w03 (frame 3). Frame 2 ends w01 (-1), w02 (-0.5)
// and w05 (-1.6), all following w00; frame 3's w04 (-1.5) follows w01, and
// its w06 belongs to model 1, which the trace does not use. Expanding
// frame 3 traces w04 back through w01 (not yet visited: nested expansion of
// frame 2 with the beam 1: threshold -1.5 keeps w01 and w02, not w05) and
// on to w00, giving the path w00 w01 w04.
decoder_trace_t nested_word_ends() {
  return make_trace({{{0, 0, 2, -1, 0}},
                     {{0, 3, -1, 0, 0}},
                     {{0, 0, 3, 0, 0}, {-1, 4, -1, 0, 0}, {-0.5f, 5, -1, 0, 0}, {-1.6f, 8, -1, 0, 0}},
                     {{0, 6, -1, 0, 0}, {-1.5f, 7, -1, 1, 0}, {-0.2f, 9, -1, 0, 1}},
                     {{0, 0, 0, 0, 0}}},
                    4, 0, {0});
}

class LegacyLattice : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = post_test::load_model("lattice.zarc", kLatticeConfig);
    proc_ = std::make_shared<lattice_proc_t>(model_);
    ASSERT_TRUE(proc_->init("processors/lat/", {"pipeline", "base", "news"}));
    ASSERT_TRUE(proc_->set_model({"pipeline", "base", "news"}));
  }

  lattice_t run(const decoder_trace_t& trace, const arg_map_t& args = {}) {
    EXPECT_TRUE(proc_->set_params(model_->get_config(), args));
    auto msg = std::make_shared<decoder_msg_t>(MSG_FINAL, rec_result_t{}, trace);
    EXPECT_EQ(proc_->process(msg), msg);
    return msg->result.alternatives;
  }

  std::shared_ptr<model_t> model_;
  std::shared_ptr<lattice_proc_t> proc_;
};

TEST_F(LegacyLattice, BestPathAndItsExpansions) {
  struct case_t {
    const char* label;
    decoder_trace_t trace;
    arg_map_t args;
    std::vector<std::vector<alt_t>> want;
  };
  const alt_t w00_best{"w00", 3, 0, 1, true, 0, 1}, w03_best{"w03", 6, 1, 3, true, 0, 3};
  const case_t cases[] = {
      // List 0: w00 twice (the best-path one wins), w01, w03, w04; sorted by
      // score, ties by end frame. List 1 starts where w00 ends.
      {"single", single_word_ends(), {},
       {{w00_best, {"w03", 6, 0, 3, false, 0, 3}, {"w04", 7, 0, 3, false, -1, 2}, {"w01", 4, 0, 1, false, -2, -1}},
        {w03_best}, {}, {}, {}}},
      // Two kept per list: the best-path entry first, then the higher score.
      {"branch 2", single_word_ends(), {{"lattice_branch_topn", "2"}},
       {{w00_best, {"w03", 6, 0, 3, false, 0, 3}}, {w03_best}, {}, {}, {}}},
      {"branch 0", single_word_ends(), {{"lattice_branch_topn", "0"}}, {{}, {}, {}, {}, {}}},
      // The beam 0 keeps only the best word end of a frame.
      {"beam 0", single_word_ends(), {{"lattice_beam", "0"}},
       {{w00_best, {"w03", 6, 0, 3, false, 0, 3}}, {w03_best}, {}, {}, {}}},
      // One candidate per expansion: the best of its frame.
      {"path 1", single_word_ends(), {{"lattice_path_topn", "1"}},
       {{w00_best, {"w03", 6, 0, 3, false, 0, 3}}, {w03_best}, {}, {}, {}}},
      // The best path's w00 belongs to a model not in use: no entry and no
      // expansion for it, but w03 still starts at its frame, which no kept
      // alternative ends at, so list 1 is emptied.
      {"unused model", single_word_ends(1), {},
       {{{"w03", 6, 0, 3, false, 0, 3}, {"w04", 7, 0, 3, false, -1, 2}}, {}, {}, {}, {}}},
      // The path w00 w01 w04 puts w01 into list 1 and w04 into list 2; the
      // nested expansion adds w02 to list 1 (and w00 again to list 0).
      {"nested", nested_word_ends(), {},
       {{w00_best, {"w03", 6, 0, 3, false, 0, 3}},
        {w03_best, {"w02", 5, 1, 2, false, -0.5f, 1.5f}, {"w01", 4, 1, 2, false, -1, 1}},
        {{"w04", 7, 2, 3, false, -1.5f, 1.5f}}, {}, {}}},
      {"no recursion", nested_word_ends(), {{"lattice_recurs", "false"}},
       {{w00_best, {"w03", 6, 0, 3, false, 0, 3}}, {w03_best, {"w01", 4, 1, 2, false, -1, 1}},
        {{"w04", 7, 2, 3, false, -1.5f, 1.5f}}, {}, {}}},
      // One per list keeps the best-path entries; nothing ends at frame 2
      // then, so w04's list is emptied.
      {"nested, branch 1", nested_word_ends(), {{"lattice_branch_topn", "1"}},
       {{w00_best}, {w03_best}, {}, {}, {}}},
  };
  for (const case_t& c : cases) expect_lattice(run(c.trace, c.args), c.want, c.label);
  // A count below 0 (once taken as 0) is refused naming the key.
  for (const char* key : {"lattice_branch_topn", "lattice_path_topn", "lattice_beam"}) {
    try {
      proc_->set_params(model_->get_config(), {{key, "-3"}});
      ADD_FAILURE() << key << " -3 taken";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + key + "\": \"-3\" is outside 0 .. "), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(LegacyLattice, ABestPathLeavingTheTraceGivesEmptyListsAndAnError) {
  struct case_t {
    int last;
    int best;
    int16_t back;  // of frame 2's token
    const char* error;
  };
  const case_t cases[] = {
      {4, 3, 0, "lattice_proc_t: the best path leaves the trace at frame 4 token 3"},
      {4, 0, 7, "lattice_proc_t: the best path leaves the trace at frame 1 token 7"},
      {4, 0, -1, "lattice_proc_t: the best path leaves the trace at frame 1 token -1"},
      {9, 0, 0, "lattice_proc_t: the best path leaves the trace at frame 9 token 0"},
  };
  for (const case_t& c : cases) {
    decoder_trace_t t = single_word_ends();
    t.last_frame = c.last;
    t.best_token = c.best;
    t.frames[2]->tokens[0].back = c.back;
    testing::captured_log_t log;
    expect_lattice(run(t), {{}, {}, {}, {}, {}}, c.error);
    EXPECT_TRUE(post_test::logged(log, LOG_ERROR, c.error));
  }
  // No best path at all is no error.
  decoder_trace_t t = single_word_ends();
  t.best_token = -1;
  testing::captured_log_t log;
  expect_lattice(run(t), {{}, {}, {}, {}, {}}, "no best path");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(LegacyLattice, TokensTakeTheTextOfTheirOwnModel) {
  // Word 14 is w11 in "other"; "news" has no such word.
  const decoder_trace_t t = make_trace({{{0, 0, 2, -1, 0}}, {{0, 14, -1, 0, 1}}, {{0, 0, 0, 0, 0}}}, 2, 0, {0, 1});
  ASSERT_TRUE(proc_->set_model({"pipeline", "base", "news;other"}));
  ASSERT_EQ(proc_->lms.size(), 2u);
  const alt_t w11{"w11", 14, 0, 1, true, 0, 1};
  expect_lattice(run(t), {{w11}, {}, {}}, "two models");

  // Bound to one model, the trace's model 1 is none: left out, logged.
  ASSERT_TRUE(proc_->set_model({"pipeline", "base", "news"}));
  testing::captured_log_t log;
  expect_lattice(run(t), {{}, {}, {}}, "one model");
  EXPECT_TRUE(post_test::logged(
      log, LOG_ERROR, "lattice_proc_t: the trace holds tokens of a language model that is not bound (1 bound); they are left out"));
}

TEST_F(LegacyLattice, BindingChecksEveryNameAndKeepsThePreviousModels) {
  EXPECT_TRUE(proc_->make_lattice);  // set_model read the model's configuration
  struct case_t {
    const char* lm_model;
    const char* error;
  };
  const case_t cases[] = {
      {"", "Empty LM list"},
      {"news;missing", "LM component missing not found for combination: news;missing"},
      {"rules", "Using extension LM component (only gr2sym) for ASR. Try use another LM."},
      {"other,rules", "Using extension LM component (only gr2sym) for ASR. Try use another LM."},
  };
  ASSERT_TRUE(proc_->set_model({"pipeline", "base", "news;other"}));
  const auto before = proc_->lms;
  for (const case_t& c : cases) {
    testing::captured_log_t log;
    EXPECT_FALSE(proc_->set_model({"pipeline", "base", c.lm_model})) << c.lm_model;
    EXPECT_TRUE(post_test::logged(log, LOG_ERROR, c.error)) << c.lm_model;
    ASSERT_EQ(proc_->lms.size(), before.size()) << c.lm_model;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(proc_->lms[i].lm, before[i].lm) << c.lm_model;
  }
  EXPECT_TRUE(proc_->check_model({"pipeline", "base", "other;news"}));
  EXPECT_FALSE(proc_->check_model({"pipeline", "base", "other;gone"}));
  EXPECT_EQ(proc_->describe(), "lattice_proc");
}

TEST_F(LegacyLattice, MessagesPassUnchangedWhenOffOrWithoutFrames) {
  rec_result_t carried;
  carried.alternatives = {{rec_alternative_t{}}};
  const auto passes = [&](const decoder_trace_t& t) {
    auto msg = std::make_shared<decoder_msg_t>(MSG_FINAL, carried, t);
    EXPECT_EQ(proc_->process(msg), msg);
    return msg->result.alternatives.size() == 1 && msg->result.alternatives[0].size() == 1;
  };
  ASSERT_TRUE(proc_->set_params(model_->get_config(), {}));
  EXPECT_TRUE(passes(decoder_trace_t{}));
  EXPECT_FALSE(passes(single_word_ends()));
  EXPECT_EQ(proc_->reset(), 0);
  EXPECT_TRUE(passes(single_word_ends()));
  ASSERT_TRUE(proc_->set_params(model_->get_config(), {}));
  EXPECT_EQ(proc_->change_lm({"pipeline", "base", "news"}), 0);
  EXPECT_TRUE(passes(single_word_ends()));
  ASSERT_TRUE(proc_->set_params(model_->get_config(), {{"make_lattice", "no"}}));
  EXPECT_TRUE(passes(single_word_ends()));

  auto feat = std::make_shared<feat_msg_t>(MSG_DATA);
  try {
    proc_->process(feat);
    ADD_FAILURE() << "no exception";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "lattice_proc_t msg cating fail. lattice_proc_t need decoder msg.");
  }
}

TEST_F(LegacyLattice, DebugPrintsTheLattice) {
  ::testing::internal::CaptureStdout();
  run(single_word_ends(), {{"lattice_debug", "true"}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "****** FRAME: 0\n"
            "\t*w00(3)\t1/0/1/0\n"
            "\tw03(6)\t3/0/3/0\n"
            "\tw04(7)\t3/0/2/-1\n"
            "\tw01(4)\t1/0/-1/-2\n"
            "****** FRAME: 1\n"
            "\t*w03(6)\t3/0/3/0\n");
}

// A long chain of w01 ends, each following the one before, behind a best
// path of one word (w00 at the chain's last frame L). Expanding w00's frame
// follows the chain: each w01 nests an expansion of the frame before, one
// level per frame, and every level walks the chain back to its start, so
// the same alternatives arrive again and again (L^2 / 2 times in all). Each
// list holds one w01 (j to j + 1, score -0.5, path score j + 0.5) in the
// end; list 0 has w00 (best path, 0 to L) and w01 (0 to 1).
TEST_F(LegacyLattice, ADeepChainOfExpansions) {
  const int frames = 2500, last = frames - 2;
  std::vector<std::vector<post_test::token_spec_t>> spec(frames);
  spec[0] = {{0, 0, 2, -1, 0}};
  for (int f = 1; f < last; ++f) spec[static_cast<size_t>(f)] = {{0, 0, 3, 0, 0}, {-0.5f, 4, -1, 1, 0}};
  spec[static_cast<size_t>(last)] = {{0, 3, -1, 0, 0}, {-0.5f, 4, -1, 1, 0}};
  spec[frames - 1] = {{0, 0, 0, 0, 0}};
  const lattice_t got = run(make_trace(spec, frames - 1, 0, {0}));
  ASSERT_EQ(got.size(), static_cast<size_t>(frames));
  expect_lattice({got[0]}, {{{"w00", 3, 0, last, true, 0, static_cast<float>(last)}, {"w01", 4, 0, 1, false, -0.5f, 0.5f}}},
                 "list 0");
  for (int j = 1; j < last; ++j) {
    const auto& list = got[static_cast<size_t>(j)];
    ASSERT_EQ(list.size(), 1u) << j;
    EXPECT_EQ(list[0].start_frame, j);
    EXPECT_EQ(list[0].end_frame, j + 1);
    EXPECT_FLOAT_EQ(list[0].path_score, static_cast<float>(j) + 0.5f);
  }
  EXPECT_TRUE(got[static_cast<size_t>(last)].empty());
}

}  // namespace
}  // namespace sonaro
