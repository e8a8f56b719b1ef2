// A long utterance's trace, settled as it grows, against a decoder that keeps
// every token: through the results handed out message after message (the
// message's storage reused, as the stream decoder does) and the confidence
// processor that follows, both must read the same words, times, scores and
// confidences, while the settled trace holds one token per frame below the
// search.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/make_sqz_decoder.h"
#include "support/conf_am_fixture.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

struct settling_case_t {
  const char* name;
  bool two_step;       // the two-step search, else the word lattice
  int hypo_count;
  int every;           // frames between results
  int restart_at;      // frame of a restart, -1 none
  bool keep_context;   // of that restart
};

const settling_case_t kCases[] = {
    {"lattice, one hypothesis", false, 1, 7, -1, false},
    {"lattice, results every frame", false, 1, 1, -1, false},
    {"lattice, three hypotheses", false, 3, 5, -1, false},
    {"lattice, restarted", false, 1, 9, 1500, false},
    {"lattice, restarted keeping context", false, 1, 9, 1500, true},
    {"two-step, one hypothesis", true, 1, 7, -1, false},
};

std::shared_ptr<lattice_decoder_t> make_decoder(const settling_case_t& c, bool whole) {
  std::shared_ptr<lattice_decoder_t> dec;
  if (c.two_step) {
    dec = std::dynamic_pointer_cast<lattice_decoder_t>(make_sqz_decoder({search_source()}));
  } else {
    dec = std::make_shared<lattice_decoder_t>(std::vector<decoder_source_t>{search_source()});
  }
  EXPECT_TRUE(dec);
  decoder_params_t p;
  p.max_tokens = 40;
  p.beam = 12.0f;
  p.lm_scale = 1.0f;
  p.hypo_count = c.hypo_count;
  dec->set_params(p);
  if (whole) dec->keep_whole_trace();
  dec->reset();
  return dec;
}

size_t tokens_below(const decoder_trace_t& trace, int end) {
  size_t n = 0;
  for (int i = 0; i < end; ++i) n += trace.frames[static_cast<size_t>(i)]->tokens.size();
  return n;
}

void expect_same_results(const rec_result_t& got, const rec_result_t& want, const std::string& where) {
  ASSERT_EQ(got.hypotheses.size(), want.hypotheses.size()) << where;
  for (size_t k = 0; k < got.hypotheses.size(); ++k) {
    const rec_hypo_t& g = got.hypotheses[k];
    const rec_hypo_t& w = want.hypotheses[k];
    EXPECT_EQ(g.text, w.text) << where;
    EXPECT_EQ(g.score, w.score) << where;
    EXPECT_EQ(g.path_score, w.path_score) << where;
    EXPECT_EQ(g.start, w.start) << where;
    EXPECT_EQ(g.end, w.end) << where;
    ASSERT_EQ(g.words.size(), w.words.size()) << where;
    for (size_t i = 0; i < g.words.size(); ++i) {
      EXPECT_EQ(g.words[i].word, w.words[i].word) << where << ", word " << i;
      EXPECT_EQ(g.words[i].start, w.words[i].start) << where << ", word " << i;
      EXPECT_EQ(g.words[i].end, w.words[i].end) << where << ", word " << i;
      EXPECT_EQ(g.words[i].score, w.words[i].score) << where << ", word " << i;
    }
    ASSERT_EQ(g.word_ends.size(), w.word_ends.size()) << where;
    for (size_t i = 0; i < g.word_ends.size(); ++i) {
      EXPECT_EQ(g.word_ends[i].frame, w.word_ends[i].frame) << where;
      EXPECT_EQ(g.word_ends[i].start, w.word_ends[i].start) << where;
      EXPECT_EQ(g.word_ends[i].end, w.word_ends[i].end) << where;
    }
  }
}

TEST(TraceSettling, ResultsAndConfidencesEqualAWholeTraces) {
  constexpr int kFrames = 3000;
  for (const settling_case_t& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto settling = make_decoder(c, false);
    const auto whole = make_decoder(c, true);
    const auto settling_conf = make_conf_am();
    const auto whole_conf = make_conf_am();
    auto settling_msg = std::make_shared<decoder_msg_t>(0, rec_result_t{}, decoder_trace_t{});
    auto whole_msg = std::make_shared<decoder_msg_t>(0, rec_result_t{}, decoder_trace_t{});
    std::mt19937 rng(7);
    int results = 0;
    for (int f = 0; f < kFrames; ++f) {
      if (f == c.restart_at) {
        settling->restart(c.keep_context);
        whole->restart(c.keep_context);
      }
      const std::vector<float> row = pruning_row(rng, 6, 2.5f);
      settling->decode_frame(row, f);
      whole->decode_frame(row, f);
      if ((f + 1) % c.every != 0) continue;
      settling->get_result_into(settling_msg->result, settling_msg->trace);
      whole->get_result_into(whole_msg->result, whole_msg->trace);
      settling_conf->process(settling_msg);
      whole_conf->process(whole_msg);
      ++results;
      expect_same_results(settling_msg->result, whole_msg->result, "frame " + std::to_string(f));
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
    ASSERT_GT(results, 100);
    // The search works in the last frames only; the settled part is long and
    // holds one token a frame, where every token kept was there before.
    const int settled = settling->settled_frames();
    const int frames = static_cast<int>(settling->trace().frames.size());
    EXPECT_GT(settled, frames * 3 / 4) << "of " << frames;
    EXPECT_LE(tokens_below(settling->trace(), settled), static_cast<size_t>(settled));
    EXPECT_GT(tokens_below(whole->trace(), settled), static_cast<size_t>(settled) * 5);
    EXPECT_EQ(whole->settled_frames(), 0);
  }
}

}  // namespace
}  // namespace sonaro
