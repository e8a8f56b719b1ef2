// The word-lattice, two-step and light decoders through frames that no
// token passes within the beam: what was recognised before such a frame
// stays in the result, what follows is added to it, and the trace stays
// whole.

#include <gtest/gtest.h>

#include <memory>

#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/sqz_decoder.h"
#include "support/collapse_cases.h"

namespace sonaro {
namespace {

using namespace decoding_test;

std::unique_ptr<lattice_decoder_t> make_decoder(const std::string& kind) {
  if (kind == "sqz") return std::make_unique<sqz_decoder_t>(std::vector<decoder_source_t>{search_source()});
  return std::make_unique<lattice_decoder_t>(std::vector<decoder_source_t>{search_source()});
}

TEST(DecodingCollapse, WordsBeforeAndAfterAFrameNothingPassesAreKept) {
  for (const std::string kind : {"lattice", "sqz"}) {
    for (const collapse_case_t& c : collapse_cases()) {
      const std::string where = kind + ", " + c.name;
      auto dec = make_decoder(kind);
      rec_result_t r;
      decoder_trace_t trace;
      expect_collapse_case_kept(*dec, c, where, r, trace);
      if (r.hypotheses.empty()) continue;
      EXPECT_EQ(r.hypotheses[0].text, c.words) << where;
      // A fresh read of the whole trace agrees with the incremental one.
      decoder_trace_t fresh;
      EXPECT_EQ(dec->get_result(fresh).hypotheses.at(0).text, c.words) << where;
    }
  }
}

// Several hypotheses are read back from the same whole trace: the best
// still holds every word, and each one's word ends name records of it.
TEST(DecodingCollapse, SeveralHypothesesReadThroughAFrameNothingPasses) {
  for (const std::string kind : {"lattice", "sqz"}) {
    for (const collapse_case_t& c : collapse_cases()) {
      const std::string where = kind + ", " + c.name;
      auto dec = make_decoder(kind);
      decoder_params_t p = collapse_params(c);
      p.hypo_count = 3;
      p.hypo_thr = -50.0f;
      dec->set_params(p);
      dec->reset();
      for (size_t t = 0; t < c.frames.size(); ++t) dec->decode_frame(collapse_row(c.frames[t]), static_cast<int>(t));
      decoder_trace_t trace;
      const rec_result_t r = dec->get_result(trace);
      ASSERT_FALSE(r.hypotheses.empty()) << where;
      EXPECT_EQ(r.hypotheses[0].text, c.words) << where;
      for (const rec_hypo_t& h : r.hypotheses) {
        for (const path_word_t& w : h.word_ends) {
          ASSERT_LT(static_cast<size_t>(w.frame), trace.frames.size()) << where;
          EXPECT_LT(static_cast<size_t>(w.token), trace.frames[static_cast<size_t>(w.frame)]->tokens.size()) << where;
        }
      }
    }
  }
}

// Word times stay those of the frames the words were spelled in.
TEST(DecodingCollapse, WordTimesFollowTheFramesAfterALowFrame) {
  for (const std::string kind : {"lattice", "sqz"}) {
    auto dec = make_decoder(kind);
    decoder_params_t p = wide_params();
    p.beam = 10.0f;
    dec->set_params(p);
    dec->reset();
    // "AB" at frames 1..2, the low frame 4, "B" at frame 6.
    const std::vector<int> frames = {0, 1, 2, 0, kLow, 0, 2, 0, 0};
    for (size_t t = 0; t < frames.size(); ++t) dec->decode_frame(collapse_row(frames[t]), static_cast<int>(t));
    decoder_trace_t trace;
    const rec_result_t r = dec->get_result(trace);
    ASSERT_EQ(r.hypotheses.size(), 1u) << kind;
    const rec_hypo_t& h = r.hypotheses[0];
    ASSERT_EQ(h.text, "AB B") << kind;
    EXPECT_EQ(h.words[0].start, 0.0f) << kind;
    EXPECT_EQ(h.words[0].end, 2.0f) << kind;
    EXPECT_EQ(h.words[1].start, 5.0f) << kind;
    EXPECT_EQ(h.words[1].end, 6.0f) << kind;
  }
}

TEST(DecodingCollapse, LightDecoderGoesOnThroughAFrameNothingPasses) {
  expect_light_collapse_cases_kept();
}

}  // namespace
}  // namespace sonaro
