// The acoustic-model confidence processor over the messages of a stream:
// what it keeps from message to message must give what a fresh processor
// gives on each message alone, whichever part of the path changed, and both
// must stay within 1e-5 of the confidences taken in double precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/decoding/conf_am_proc.h"
#include "support/conf_am_fixture.h"

namespace sonaro {
namespace {

constexpr int kWidth = 9;
constexpr int kLanes = 4;

// A trace of `frames` frames with kLanes tokens each. Token l of a frame
// goes back to token l of the frame before down to its lane's crossing,
// there to token 0 (lane 0 reaches frame 0); lane 3 crosses to a token the
// frame does not have, so a path on it stops there. Symbols, words and rows
// are random: blanks (0) most often, symbols outside the row or none,
// words of the language model not in use, words 1 and 2 that start the
// count without being one.
struct lanes_t {
  std::vector<std::shared_ptr<frame_data_t>> frames;
  int crossing[kLanes] = {0, 0, 0, 0};
};

lanes_t make_lanes(unsigned seed, int frames, int late, int early) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> logit(0.0f, 3.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  lanes_t t;
  t.crossing[1] = late;
  t.crossing[2] = early;
  t.crossing[3] = frames / 2;
  for (int i = 0; i < frames; ++i) {
    auto f = std::make_shared<frame_data_t>();
    f->frame = i;
    f->scores.resize(kWidth);
    float top = -1e9f;
    for (float& v : f->scores) top = std::max(top, v = logit(gen));
    double sum = 0.0;
    for (float v : f->scores) sum += std::exp(static_cast<double>(v - top));
    for (float& v : f->scores) v = v - top - static_cast<float>(std::log(sum));
    for (int l = 0; l < kLanes; ++l) {
      frame_token_t r;
      const int p = pick(gen);
      r.symbol = static_cast<int16_t>(p < 45 ? 0 : p < 90 ? 1 + p % (kWidth - 1) : p < 95 ? kWidth + 2 : -1);
      const int w = pick(gen);
      r.word = w < 12 ? 3 + w % 5 : w < 14 ? 1 + w % 2 : -1;
      r.lm_index = static_cast<int16_t>(pick(gen) < 15 ? 1 : 0);
      r.back = static_cast<int16_t>(i == 0 ? -1 : i - 1 > t.crossing[l] ? l : l == 3 ? 77 : 0);
      f->tokens.push_back(r);
    }
    t.frames.push_back(f);
  }
  return t;
}

// The confidences of the path ending at (end, token), in double precision,
// walked forwards from the path's first frame.
struct reference_t {
  bool scored = false;
  std::vector<double> words;
  double utterance = 0.0;
};

reference_t reference(const decoder_trace_t& trace, int end, int token, int blank) {
  std::vector<const frame_token_t*> path(static_cast<size_t>(end) + 1, nullptr);
  int lo = end + 1;
  for (int i = end, t = token; i >= 0 && static_cast<size_t>(i) < trace.frames.size(); --i) {
    const auto& recs = trace.frames[static_cast<size_t>(i)]->tokens;
    if (t < 0 || static_cast<size_t>(t) >= recs.size()) break;
    path[static_cast<size_t>(i)] = &recs[static_cast<size_t>(t)];
    lo = i;
    t = recs[static_cast<size_t>(t)].back;
  }
  int last = -1;  // the path's last frame with a word
  for (int i = lo; i <= end; ++i) {
    if (path[static_cast<size_t>(i)]->word > 0) last = i;
  }
  reference_t out;
  if (last < 0) return out;
  const size_t width = trace.frames.front()->scores.size();
  auto posteriors = [&](int k) {
    const auto& row = trace.frames[static_cast<size_t>(k)]->scores;
    const double top = *std::max_element(row.begin(), row.end());
    double sum = 0.0;
    for (float v : row) sum += std::exp(v - top);
    std::vector<double> p(width, 0.0);
    for (size_t j = 0; j < std::min(width, row.size()); ++j) p[j] = std::exp(row[j] - top) / sum;
    return p;
  };
  auto argmax = [&](int k) {
    const auto& row = trace.frames[static_cast<size_t>(k)]->scores;
    return static_cast<size_t>(std::max_element(row.begin(), row.end()) - row.begin());
  };
  std::vector<double> post(width, 0.0), top(width, 0.0), label(width, 0.0);
  size_t labelled = 0, hits = 0;
  for (int i = lo; i <= last; ++i) {
    const frame_token_t& r = *path[static_cast<size_t>(i)];
    const size_t row_size = trace.frames[static_cast<size_t>(i)]->scores.size();
    if (r.symbol >= 0 && static_cast<size_t>(r.symbol) < row_size) {
      for (int k = std::max(i - 1, 0); k <= i; ++k) {
        const std::vector<double> p = posteriors(k);
        for (size_t j = 0; j < width; ++j) post[j] += p[j];
        if (argmax(k) < width) top[argmax(k)] += 1.0;
      }
      if (static_cast<size_t>(r.symbol) < width) label[static_cast<size_t>(r.symbol)] += 1.0;
      if (r.symbol != blank) {
        ++labelled;
        if (argmax(i) == static_cast<size_t>(r.symbol)) ++hits;
      }
    }
    if (r.word <= 2) continue;
    double a = 0, b = 0, c = 0;
    for (size_t j = 0; j < width; ++j) {
      if (static_cast<int>(j) == blank) continue;
      a += post[j], b += top[j], c += label[j];
    }
    a = std::max(a, 1.0), b = std::max(b, 1.0), c = std::max(c, 1.0);
    double f = 0, g = 0;
    for (size_t j = 0; j < width; ++j) {
      if (static_cast<int>(j) == blank || label[j] == 0.0) continue;
      f += std::fabs(post[j] / a - label[j] / c);
      g += std::fabs(top[j] / b - label[j] / c);
    }
    if (trace.lm_indices.count(r.lm_index) != 0) {
      out.words.push_back(1.0 - std::min(std::clamp(f, 0.0, 1.0), std::clamp(g, 0.0, 1.0)));
    }
    std::fill(post.begin(), post.end(), 0.0);
    std::fill(top.begin(), top.end(), 0.0);
    std::fill(label.begin(), label.end(), 0.0);
  }
  out.scored = labelled != 0;
  if (out.scored) out.utterance = static_cast<double>(hits) / static_cast<double>(labelled);
  return out;
}

struct end_t {
  int frame, lane;
};

struct message_t {
  int trace;  // 0 or 1: two utterances
  int frames;  // of the trace the message carries
  std::vector<end_t> ends;
  int flags = MSG_DATA;
};

struct pattern_t {
  const char* name;
  std::vector<message_t> messages;
};

// Lane 1 leaves lane 0 at frame 70, lane 2 at frame 4; lane 3 stops at 60.
const pattern_t kPatterns[] = {
    {"path unchanged", {{0, 90, {{80, 0}}}, {0, 95, {{80, 0}}}, {0, 100, {{80, 0}}}}},
    {"path grows", {{0, 30, {{25, 0}}}, {0, 50, {{41, 0}}}, {0, 90, {{77, 0}}}, {0, 120, {{119, 0}}}}},
    {"late change", {{0, 80, {{76, 0}}}, {0, 90, {{84, 1}}}, {0, 95, {{90, 0}}}, {0, 110, {{100, 1}}}}},
    {"early change", {{0, 80, {{76, 0}}}, {0, 90, {{88, 2}}}, {0, 95, {{93, 0}}}, {0, 100, {{99, 2}}}}},
    {"end moves back", {{0, 100, {{96, 1}}}, {0, 100, {{50, 0}}}, {0, 100, {{75, 1}}}}},
    {"walk stops early", {{0, 100, {{90, 3}}}, {0, 105, {{100, 3}}}, {0, 110, {{105, 0}}}, {0, 112, {{101, 3}}}}},
    {"several hypotheses", {{0, 90, {{85, 0}, {86, 1}, {87, 2}}}, {0, 100, {{95, 1}, {99, 0}}}, {0, 110, {{109, 2}, {105, 1}, {100, 0}}}}},
    {"restart", {{0, 80, {{70, 0}}}, {1, 60, {{55, 0}}}, {1, 90, {{85, 1}}}, {0, 100, {{95, 0}}}}},
    {"final closes", {{0, 80, {{70, 0}}}, {0, 100, {{95, 1}}, MSG_FINAL}, {1, 40, {{30, 0}}}, {1, 60, {{58, 2}}}}},
};

TEST(ConfAmStream, KeptResultsEqualAFreshProcessorAndDoublePrecision) {
  const lanes_t utterances[2] = {make_lanes(11, 120, 70, 4), make_lanes(12, 120, 70, 4)};
  for (const pattern_t& pattern : kPatterns) {
    auto kept = decoding_test::make_conf_am();
    for (size_t n = 0; n < pattern.messages.size(); ++n) {
      const message_t& m = pattern.messages[n];
      const lanes_t& lanes = utterances[m.trace];
      decoder_trace_t trace;
      trace.frames.assign(lanes.frames.begin(), lanes.frames.begin() + m.frames);
      // The first utterance's words of model 1 are dropped, the second's kept.
      trace.lm_indices = m.trace == 0 ? std::set<int>{0} : std::set<int>{0, 1};
      rec_result_t result;
      std::vector<reference_t> want;
      for (size_t k = 0; k < m.ends.size(); ++k) {
        rec_hypo_t h;
        h.text = "h" + std::to_string(k);
        h.path_score = -0.5f * static_cast<float>(k);
        h.score = -1.0f;
        h.word_ends.push_back({m.ends[k].frame, m.ends[k].lane, 0, m.ends[k].frame});
        want.push_back(reference(trace, m.ends[k].frame, m.ends[k].lane, 0));
        h.words.resize(want.back().words.size());
        result.hypotheses.push_back(h);
      }
      auto incremental = std::make_shared<decoder_msg_t>(m.flags, result, trace);
      auto alone = std::make_shared<decoder_msg_t>(m.flags, result, trace);
      kept->process(incremental);
      decoding_test::make_conf_am()->process(alone);
      const std::string where = std::string(pattern.name) + ", message " + std::to_string(n);
      const auto& got = incremental->result.hypotheses;
      const auto& fresh = alone->result.hypotheses;
      ASSERT_EQ(got.size(), fresh.size()) << where;
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].text, fresh[k].text) << where;
        EXPECT_EQ(got[k].score, fresh[k].score) << where;
        ASSERT_EQ(got[k].words.size(), fresh[k].words.size()) << where;
        for (size_t w = 0; w < got[k].words.size(); ++w) EXPECT_EQ(got[k].words[w].score, fresh[k].words[w].score) << where;
        // The reference of the hypothesis that was sorted to place k.
        const reference_t& r = want[static_cast<size_t>(got[k].text[1] - '0')];
        const double mix = m.ends.size() == 1 ? r.utterance
                                              : 0.7 * r.utterance + 0.3 * std::exp(static_cast<double>(got[k].path_score));
        EXPECT_NEAR(got[k].score, r.scored ? mix : -1.0, 1e-5) << where;
        for (size_t w = 0; w < got[k].words.size(); ++w) {
          EXPECT_NEAR(got[k].words[w].score, r.scored ? r.words[w] : 0.0, 1e-5) << where << ", word " << w;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sonaro
