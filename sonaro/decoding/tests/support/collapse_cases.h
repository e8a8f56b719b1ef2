#pragma once
// Utterances of the tiny search model (AB 1 2, AC 1 3, B 2, CDE 3 4 5,
// DD 4 4) through frames that no token passes within the beam, for the
// word-lattice and two-step decoders of either generation. The words each
// case must give are those its rows spell: peaked rows of the spelled
// symbols, with the collapsing frames between words.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/rec_result.h"
#include "sonaro/decoding/decoder_base.h"
#include "sonaro/decoding/light_decoder.h"
#include "sonaro/decoding/tests/support/decoding_test_models.h"

namespace sonaro::decoding_test {

// Frame codes besides the symbols 0..5.
constexpr int kLow = -1;      // every symbol -20
constexpr int kNaN = -2;      // every symbol NaN
constexpr int kMinusInf = -3; // every symbol -inf

inline std::vector<float> collapse_row(int code) {
  switch (code) {
    case kLow: return std::vector<float>(6, -20.0f);
    case kNaN: return std::vector<float>(6, std::numeric_limits<float>::quiet_NaN());
    case kMinusInf: return std::vector<float>(6, -std::numeric_limits<float>::infinity());
    default: return peaked_row(6, code);
  }
}

struct collapse_case_t {
  const char* name;
  float beam;
  int max_tokens;
  std::vector<int> frames;
  const char* words;
};

// "AB B DD" is spelled 1 2 _ 2 _ 4 _ 4 with blanks around; every case but
// the first puts a frame nothing passes at the place its name says.
inline std::vector<collapse_case_t> collapse_cases() {
  const std::vector<int> ab = {0, 1, 2, 0, 0}, b = {2, 0, 0}, dd = {4, 0, 4, 0, 0};
  const auto join = [](std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  return {
      {"beam that every word end leaves", 0.5f, 500, join({ab, b, dd}), "AB B DD"},
      {"low frame between words", 10.0f, 500, join({ab, {kLow}, b, dd}), "AB B DD"},
      {"low frames after each word", 10.0f, 500, join({ab, {kLow}, b, {kLow, kLow}, dd}), "AB B DD"},
      {"max tokens 1 and a low frame", 10.0f, 1, join({ab, {kLow}, b, dd}), "AB B DD"},
      {"NaN frame between words", 10.0f, 500, join({ab, {kNaN}, b, dd}), "AB B DD"},
      {"-inf frame between words", 10.0f, 500, join({ab, b, {kMinusInf}, dd}), "AB B DD"},
      {"-inf first frame", 10.0f, 500, join({{kMinusInf}, ab, b, dd}), "AB B DD"},
      {"low second frame", 10.0f, 500, join({{0, kLow}, ab, b, dd}), "AB B DD"},
      {"low last frame", 10.0f, 500, join({ab, b, dd, {kLow}}), "AB B DD"},
      {"NaN last frame", 10.0f, 500, join({ab, b, dd, {kNaN}}), "AB B DD"},
  };
}

inline decoder_params_t collapse_params(const collapse_case_t& c) {
  decoder_params_t p = wide_params();
  p.beam = c.beam;
  p.max_tokens = c.max_tokens;
  return p;
}

// Decodes the case's frames, reading the result back after every frame as
// the stream decoder does, through the trace the previous read left.
inline void decode_collapse_case(decoder_base_t& dec, const collapse_case_t& c, rec_result_t& r,
                                 decoder_trace_t& trace) {
  dec.set_params(collapse_params(c));
  dec.reset();
  for (size_t t = 0; t < c.frames.size(); ++t) {
    dec.decode_frame(collapse_row(c.frames[t]), static_cast<int>(t));
    dec.get_result_into(r, trace);
  }
}

// The light decoder's: the additional word "AB" (1 2) with the stop word
// "EE" (5 5), the delay token far below the beam, so that only a search
// that goes on through the frame finds what follows it.
struct light_collapse_case_t {
  const char* name;
  int max_tokens;
  std::vector<int> frames;
  const char* words;
};

inline std::vector<light_collapse_case_t> light_collapse_cases() {
  return {
      {"low frame between words", 500, {0, 1, 2, 0, kLow, 0, 1, 2, 0, 0}, "AB AB"},
      {"max tokens 1", 1, {0, 1, 2, 0, kLow, 0, 1, 2, 0, 0}, "AB AB"},
      {"NaN frame between words", 500, {0, 1, 2, 0, kNaN, 0, 0, 1, 2, 0, 0}, "AB AB"},
      {"low last frame", 500, {0, 1, 2, 0, 0, kLow}, "AB"},
  };
}

inline decoder_source_t light_collapse_source() {
  auto words = load_lm(write_unigram_arpa("phrases.arpa", {{"AB", -1.0f}}));
  decoder_source_t add{words, make_tree(*words, {{"AB", {1, 2}}}), nullptr, LM_KIND_ADD, nullptr};
  auto filler = load_lm(write_unigram_arpa("filler.arpa", {{"EE", -0.1f}}));
  add.stop = std::make_shared<decoder_source_t>(
      decoder_source_t{filler, make_tree(*filler, {{"EE", {5, 5}}}), nullptr, LM_KIND_STOP, nullptr});
  return add;
}

// Spots every light case with a fresh decoder and checks its words.
inline void expect_light_collapse_cases_kept() {
  for (const light_collapse_case_t& c : light_collapse_cases()) {
    light_decoder_t dec({light_collapse_source()});
    decoder_params_t p = wide_params();
    p.beam = 10.0f;
    p.max_tokens = c.max_tokens;
    p.log_act_thr = -3.0f;  // a word leads its frame, one symbol off does not
    p.delay_token_score = -1000.0f;
    p.max_frames_per_char = 4.0f;
#if !SONARO_LEGACY
    p.min_am_per_frame = -1000.0f;
#endif
    dec.set_params(p);
    dec.reset();
    for (size_t t = 0; t < c.frames.size(); ++t) dec.decode_frame(collapse_row(c.frames[t]), static_cast<int>(t));
    decoder_trace_t trace;
    const rec_result_t r = dec.get_result(trace);
    ASSERT_EQ(r.hypotheses.size(), 1u) << c.name;
    EXPECT_EQ(r.hypotheses[0].text, c.words) << c.name;
  }
}

// The words of a hypothesis, blank-separated.
inline std::string word_text(const rec_hypo_t& h) {
  std::string text;
  for (const rec_word_t& w : h.words) text += (text.empty() ? "" : " ") + w.word;
  return text;
}

// Every record's back reference names a record of the frame before, and
// the best path walks from its root token to the trace's first frame.
inline void expect_whole_trace(const decoder_trace_t& trace, const std::string& where) {
  for (size_t d = 0; d < trace.frames.size(); ++d) {
    const auto& recs = trace.frames[d]->tokens;
    EXPECT_FALSE(recs.empty()) << where << ": frame " << d << " holds no record";
    if (d == 0) continue;
    const size_t before = trace.frames[d - 1]->tokens.size();
    for (size_t i = 0; i < recs.size(); ++i) {
      EXPECT_GE(recs[i].back, 0) << where << ": frame " << d << " record " << i;
      EXPECT_LT(static_cast<size_t>(recs[i].back), before) << where << ": frame " << d << " record " << i;
    }
  }
  ASSERT_GE(trace.last_frame, 0) << where;
  int c = trace.best_token;
  for (int d = trace.last_frame; d >= 0; --d) {
    const auto& recs = trace.frames[static_cast<size_t>(d)]->tokens;
    ASSERT_TRUE(c >= 0 && static_cast<size_t>(c) < recs.size()) << where << ": the best path breaks at frame " << d;
    c = recs[static_cast<size_t>(c)].back;
  }
}


// Decodes case `c` and checks what every generation and kind must give: one
// hypothesis with the case's words, over a whole trace. Leaves the last
// read in `r` and `trace`.
inline void expect_collapse_case_kept(decoder_base_t& dec, const collapse_case_t& c, const std::string& where,
                                      rec_result_t& r, decoder_trace_t& trace) {
  decode_collapse_case(dec, c, r, trace);
  ASSERT_EQ(r.hypotheses.size(), 1u) << where;
  EXPECT_EQ(word_text(r.hypotheses[0]), c.words) << where;
  expect_whole_trace(trace, where);
}

}  // namespace sonaro::decoding_test
