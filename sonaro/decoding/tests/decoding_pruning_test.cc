// Recombination and the token cap: the recombiner against a plain ordered
// map, and a capped frame against the same frame decoded without a cap
// (whose search the exhaustive-search test checks).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>

#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/sqz_decoder.h"
#include "sonaro/decoding/token_recombiner.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

using pruning_key_t = std::tuple<int, int, int>;

pruning_key_t pruning_key(const decoder_token_t& t) { return {t.lm_index, t.state, t.node}; }

// Tokens over a small key space so that most keys repeat; scores on a
// coarse grid so that equal scores occur too.
std::vector<decoder_token_t> pruning_candidates(std::mt19937& rng, size_t count, int keys) {
  std::uniform_int_distribution<int> key(0, keys - 1);
  std::uniform_int_distribution<int> grid(-40, 0);
  std::vector<decoder_token_t> out;
  for (size_t i = 0; i < count; ++i) {
    const int k = key(rng);
    out.push_back({k % 7, k / 7, static_cast<float>(grid(rng)) * 0.5f, -1, static_cast<int16_t>(i % 30000), -1,
                   static_cast<int16_t>(k % 2)});
  }
  return out;
}

// Naive reference: best per key (first of equal scores), in first-seen order.
std::vector<decoder_token_t> pruning_reference(const std::vector<decoder_token_t>& in, float threshold) {
  std::map<pruning_key_t, size_t> where;
  std::vector<decoder_token_t> out;
  for (const auto& t : in) {
    if (t.score < threshold) continue;
    auto [it, fresh] = where.emplace(pruning_key(t), out.size());
    if (fresh) {
      out.push_back(t);
    } else if (t.score > out[it->second].score) {
      out[it->second] = t;
    }
  }
  return out;
}

TEST(TokenRecombiner, MatchesANaiveRecombination) {
  struct case_t {
    size_t count;
    int keys;
    float threshold;
  };
  // Large then small frames: a table left large by one frame must still
  // give exact results for the next.
  const case_t cases[] = {{0, 10, -100.0f},  {1, 10, -100.0f},  {5000, 300, -100.0f}, {5000, 300, -7.5f},
                          {60000, 20000, -12.0f}, {40, 8, -3.0f}, {3, 1, -100.0f},     {2000, 5000, 1.0f}};
  std::mt19937 rng(5);
  token_recombiner_t recombiner;
  for (const auto& c : cases) {
    std::vector<decoder_token_t> tokens = pruning_candidates(rng, c.count, c.keys);
    const std::vector<decoder_token_t> want = pruning_reference(tokens, c.threshold);
    recombiner.recombine(tokens, c.threshold);
    ASSERT_EQ(tokens.size(), want.size()) << c.count << " " << c.keys;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(pruning_key(tokens[i]), pruning_key(want[i])) << i;
      EXPECT_EQ(tokens[i].score, want[i].score) << i;
      EXPECT_EQ(tokens[i].back, want[i].back) << i;  // the winner whole, not a mix
    }
  }
}

TEST(TokenRecombiner, OfferReportsWhatItDisplaced) {
  // Frame sizes that make the table grow within a frame, from the small
  // size a previous frame left.
  const std::pair<size_t, int> frames[] = {{3, 2}, {5000, 4000}, {10, 10}, {60000, 20000}, {200, 50}};
  std::mt19937 rng(8);
  token_recombiner_t recombiner;
  std::vector<decoder_token_t> out;
  const float none = -std::numeric_limits<float>::infinity();
  for (const auto& [count, keys] : frames) {
    recombiner.begin(out);
    std::map<pruning_key_t, float> held;
    for (const decoder_token_t& t : pruning_candidates(rng, count, keys)) {
      auto it = held.find(pruning_key(t));
      const bool want_stored = it == held.end() || t.score > it->second;
      const float want_replaced = it == held.end() ? none : it->second;
      float replaced = 0.0f;
      ASSERT_EQ(recombiner.offer(out, t, replaced), want_stored);
      if (want_stored) {
        EXPECT_EQ(replaced, want_replaced);
        held[pruning_key(t)] = t.score;
      }
    }
    ASSERT_EQ(out.size(), held.size()) << count;
    for (const auto& t : out) EXPECT_EQ(t.score, held[pruning_key(t)]);
  }
}

TEST(TokenRecombiner, AppendedTokensKeepTheirPlaceBetweenOfferedOnes) {
  // {appended, offered, offered keys}: the table grows inside a frame while
  // most entries hold no slot, and a frame of mostly offered tokens follows
  // frames whose slotted keys were few.
  const std::tuple<size_t, size_t, int> frames[] = {
      {5000, 40, 10}, {10, 3000, 200}, {20000, 20000, 9000}, {0, 50, 5}, {4000, 0, 1}, {300, 8000, 8000}};
  std::mt19937 rng(9);
  token_recombiner_t recombiner;
  std::vector<decoder_token_t> out;
  int unique = 0;
  for (const auto& [appended, offered, keys] : frames) {
    std::vector<decoder_token_t> offers = pruning_candidates(rng, offered, keys);
    std::vector<decoder_token_t> all;
    std::vector<bool> is_offer;
    std::bernoulli_distribution pick_offer(offered == 0 ? 0.0 : static_cast<double>(offered) / (offered + appended));
    size_t next_offer = 0, left_appended = appended;
    while (next_offer < offers.size() || left_appended > 0) {
      const bool offer = left_appended == 0 || (next_offer < offers.size() && pick_offer(rng));
      if (offer) {
        all.push_back(offers[next_offer++]);
      } else {
        // Keys of a model entry the offers never use.
        all.push_back({unique++, 0, -1.0f, -1, 0, -1, 5});
        --left_appended;
      }
      is_offer.push_back(offer);
    }
    recombiner.begin(out);
    float replaced = 0.0f;
    for (size_t i = 0; i < all.size(); ++i) {
      if (is_offer[i]) {
        recombiner.offer(out, all[i], replaced);
      } else {
        recombiner.append(out, all[i]);
      }
    }
    const std::vector<decoder_token_t> want = pruning_reference(all, -std::numeric_limits<float>::infinity());
    ASSERT_EQ(out.size(), want.size()) << appended << " " << offered;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(pruning_key(out[i]), pruning_key(want[i])) << i;
      EXPECT_EQ(out[i].lm_index, want[i].lm_index) << i;
      EXPECT_EQ(out[i].score, want[i].score) << i;
      EXPECT_EQ(out[i].back, want[i].back) << i;
    }
  }
}

std::vector<float> sorted_scores(const frame_data_t& f) {
  std::vector<float> s;
  for (const auto& t : f.tokens) s.push_back(t.score);
  std::sort(s.begin(), s.end(), std::greater<float>());
  return s;
}

decoder_params_t uncapped_params(float beam) {
  decoder_params_t p;
  p.max_tokens = 30000;
  p.beam = beam;
  p.lm_scale = 1.0f;
  p.selfloop_pen = -0.5f;
  return p;
}

// Decodes `warm` frames of `next_row` with two decoders of `kind`, then one
// more with `cap` set on the second. Returns the scores of that frame's
// first step in the capped one and in the uncapped one, best first.
std::pair<std::vector<float>, std::vector<float>> capped_and_full(const std::string& kind, const decoder_source_t& source,
                                                                  const decoder_params_t& wide, int cap, int warm,
                                                                  const std::function<std::vector<float>()>& next_row) {
  std::unique_ptr<lattice_decoder_t> full, capped;
  if (kind == "sqz") {
    full = std::make_unique<sqz_decoder_t>(std::vector<decoder_source_t>{source});
    capped = std::make_unique<sqz_decoder_t>(std::vector<decoder_source_t>{source});
  } else {
    full = std::make_unique<lattice_decoder_t>(std::vector<decoder_source_t>{source});
    capped = std::make_unique<lattice_decoder_t>(std::vector<decoder_source_t>{source});
  }
  full->set_params(wide);
  capped->set_params(wide);
  full->reset();
  capped->reset();
  for (int t = 0; t < warm; ++t) {
    const auto row = next_row();
    full->decode_frame(row, t);
    capped->decode_frame(row, t);
  }
  decoder_params_t narrow = wide;
  narrow.max_tokens = cap;
  capped->set_params(narrow);
  const auto row = next_row();
  full->decode_frame(row, warm);
  capped->decode_frame(row, warm);
  // The two-step search caps its acoustic step too, so only that step
  // starts from the same tokens in both.
  const size_t at = full->trace().frames.size() - (kind == "sqz" ? 2 : 1);
  return {sorted_scores(*capped->trace().frames[at]), sorted_scores(*full->trace().frames[at])};
}

TEST(TokenCap, CappedFrameHoldsTheBestOfTheUncappedOne) {
  const decoder_params_t wide = uncapped_params(1000.0f);
  for (const std::string kind : {"lattice", "sqz"}) {
    for (int cap : {1, 2, 5, 11}) {
      std::mt19937 rng(17);
      auto [got, want] = capped_and_full(kind, search_source(), wide, cap, 6, [&rng] { return pruning_row(rng); });
      ASSERT_GT(want.size(), static_cast<size_t>(cap)) << kind << ": the cap must bite";
      want.resize(static_cast<size_t>(cap));
      EXPECT_EQ(got, want) << kind << " cap " << cap;
    }
  }
}

TEST(TokenCap, CrowdedFramesHoldTheBestOfTheUncappedOne) {
  const decoder_params_t wide = uncapped_params(10.0f);
  const decoder_source_t source = crowded_source();
  for (const std::string kind : {"lattice", "sqz"}) {
    for (int cap : {40, 600}) {
      std::mt19937 rng(static_cast<unsigned>(cap));
      auto [got, want] = capped_and_full(kind, source, wide, cap, 4, [&rng] { return pruning_row(rng, 40, 1.0f); });
      ASSERT_GT(want.size(), static_cast<size_t>(cap) + 1000) << kind << ": the cap must bite hard";
      want.resize(static_cast<size_t>(cap));
      EXPECT_EQ(got, want) << kind << " cap " << cap;
    }
  }
}

}  // namespace
}  // namespace sonaro

namespace sonaro {
namespace {

using frame_key_t = std::tuple<int, int, int>;  // node, last word, word before

// One lattice frame expanded naively from the decoder's tokens: every step
// scored, the best per key kept, in a plain ordered map.
std::map<frame_key_t, float> naive_frame(const lattice_decoder_t& dec, const std::vector<float>& row) {
  const decoder_params_t& p = dec.params();
  const decoder_lm_t& e = dec.lms().front();
  const auto& nodes = e.lextree->nodes;
  const lm_base_t& lm = *e.fst->lm;
  const int eos = lm.final_word_id();
  std::map<frame_key_t, float> best;
  const auto offer = [&best](int node, lm_context_t ctx, float s) {
    if (!(s > -std::numeric_limits<float>::infinity())) return;
    auto [it, fresh] = best.emplace(frame_key_t{node, ctx.last, ctx.prev}, s);
    if (!fresh) it->second = std::max(it->second, s);
  };
  const float blank = row[static_cast<size_t>(dec.blank_id())] + p.blank_pen;
  for (const decoder_token_t& t : dec.tokens()) {
    const lm_context_t ctx = e.fst->context(t.state);
    const lextree_node_t& n = nodes[static_cast<size_t>(t.node)];
    const float s = t.score;
    float stay = s + blank;
    if (t.symbol >= 0) stay = std::max(stay, s + row[static_cast<size_t>(t.symbol)] + p.selfloop_pen);
    offer(t.node, ctx, stay);
    const float w = t.node == 0 ? 0.0f : n.weight;
    for (int c = n.first_child; c < n.first_child + n.child_count; ++c) {
      const lextree_node_t& child = nodes[static_cast<size_t>(c)];
      offer(c, ctx, child.weight * p.lm_scale + row[static_cast<size_t>(child.symbol)] + (s - p.lm_scale * w));
    }
    int order = 0;
    if (n.word != -1) {
      lm_context_t next;
      const float prob = lm.score(ctx, n.word, next, order);
      offer(0, next, (prob - w) * p.lm_scale + s + blank + p.word_pen);
    }
    if (t.word >= 0 && t.word != eos) offer(0, kLmStartContext, s + blank + p.lm_scale * lm.end_score(ctx, order));
  }
  return best;
}

struct naive_case_t {
  float beam;
  int cap;
  float lm_scale;
};

decoder_params_t naive_case_params(const naive_case_t& c) {
  decoder_params_t p = uncapped_params(c.beam);
  p.max_tokens = c.cap;
  p.lm_scale = c.lm_scale;
  p.word_pen = -0.5f;
  return p;
}

// Every token the decoder holds is a key of the naive step at its score less
// `top`, and together they score `want`, best first.
void expect_naive_keys(const lattice_decoder_t& dec, const std::map<frame_key_t, float>& naive, float top,
                       const std::vector<float>& want, const std::string& where) {
  std::vector<float> got;
  for (const decoder_token_t& t : dec.tokens()) {
    got.push_back(t.score);
    const lm_context_t ctx = dec.lms().front().fst->context(t.state);
    const auto it = naive.find(frame_key_t{t.node, ctx.last, ctx.prev});
    ASSERT_NE(it, naive.end()) << where << " node " << t.node;
    EXPECT_EQ(t.score, it->second - top) << where;
  }
  std::sort(got.begin(), got.end(), std::greater<float>());
  ASSERT_EQ(got, want) << where;
}

// Frame by frame, the decoder keeps exactly the best `max_tokens` keys of
// the naive expansion within the beam, at the same scores. Children shared
// by many tokens, a rising count cut and a beam that drops most candidates
// all take the decoder's shortcuts; the naive frame takes none.
TEST(TokenCap, EveryFrameKeepsTheBestKeysOfANaiveExpansion) {
  const naive_case_t cases[] = {{10.0f, 30000, 1.0f}, {10.0f, 600, 1.0f}, {10.0f, 50, 0.7f},
                                {6.0f, 100, 1.0f},    {5.0f, 30000, 1.5f}, {8.0f, 1, 1.0f}};
  const decoder_source_t source = crowded_source();
  constexpr int kFrames = 8;
  for (const auto& c : cases) {
    lattice_decoder_t dec({source});
    decoder_params_t p = naive_case_params(c);
    p.blank_pen = -0.2f;
    dec.set_params(p);
    dec.reset();
    std::mt19937 rng(static_cast<unsigned>(c.cap) + 3);
    bool capped = false;
    for (int f = 0; f < kFrames; ++f) {
      const std::vector<float> row = pruning_row(rng, 40, 1.0f);
      const std::map<frame_key_t, float> naive = naive_frame(dec, row);
      ASSERT_FALSE(naive.empty());
      float top = -std::numeric_limits<float>::infinity();
      for (const auto& [key, s] : naive) top = std::max(top, s);
      // After the first frame the previous best (0) also bounds the beam.
      const float cut = f == 0 ? top - c.beam : std::max(top - c.beam, -c.beam);
      std::vector<float> want;
      for (const auto& [key, s] : naive) {
        if (s >= cut) want.push_back(s - top);
      }
      ASSERT_FALSE(want.empty()) << "beam " << c.beam << " frame " << f << ": the search would begin again";
      std::sort(want.begin(), want.end(), std::greater<float>());
      capped = capped || want.size() > static_cast<size_t>(c.cap);
      if (want.size() > static_cast<size_t>(c.cap)) want.resize(static_cast<size_t>(c.cap));

      dec.decode_frame(row, f);
      ASSERT_NO_FATAL_FAILURE(expect_naive_keys(dec, naive, top, want,
                                                "beam " + std::to_string(c.beam) + " cap " + std::to_string(c.cap) +
                                                    " frame " + std::to_string(f)));
    }
    if (c.cap < 30000) {
      EXPECT_TRUE(capped) << "cap " << c.cap << " must bite";
    }
  }
}

class sqz_step_probe_t : public sqz_decoder_t {
 public:
  using sqz_decoder_t::sqz_decoder_t;
  void acoustic(const std::vector<float>& row, int frame) {
    check_row(row);
    bound_row(row);
    acoustic_step(row, frame);
  }
  void lm(const std::vector<float>& row, int frame) { lm_step(row, frame); }
};

// The two-step search's language-model step expanded naively from the
// decoder's tokens: each token passes on unchanged, each at a word adds its
// word end and the sentence end after it, the best per key kept.
std::map<frame_key_t, float> naive_lm_step(const lattice_decoder_t& dec) {
  const decoder_params_t& p = dec.params();
  const decoder_lm_t& e = dec.lms().front();
  const lm_base_t& lm = *e.fst->lm;
  std::map<frame_key_t, float> best;
  const auto offer = [&best](int node, lm_context_t ctx, float s) {
    if (!(s > -std::numeric_limits<float>::infinity())) return;
    auto [it, fresh] = best.emplace(frame_key_t{node, ctx.last, ctx.prev}, s);
    if (!fresh) it->second = std::max(it->second, s);
  };
  for (const decoder_token_t& t : dec.tokens()) {
    const lm_context_t ctx = e.fst->context(t.state);
    const lextree_node_t& n = e.lextree->nodes[static_cast<size_t>(t.node)];
    offer(t.node, ctx, t.score);
    if (n.word <= 0) continue;
    int order = 0;
    lm_context_t next;
    const float prob = lm.score(ctx, n.word, next, order);
    const float s = (prob - n.weight) * p.lm_scale + t.score + p.word_pen;
    offer(0, next, s);
    if (s > -std::numeric_limits<float>::infinity()) offer(0, kLmStartContext, s + p.lm_scale * lm.end_score(next, order));
  }
  return best;
}

// Step by step, the language-model step keeps exactly the best `max_tokens`
// keys of the naive one within the beam, at the same scores: word ends it
// skips without a lookup are only those the frame could not keep.
TEST(TokenCap, EveryLmStepKeepsTheBestKeysOfANaiveOne) {
  const naive_case_t cases[] = {{10.0f, 30000, 3.0f}, {10.0f, 300, 2.5f}, {6.0f, 50, 1.5f}, {4.0f, 30000, 1.0f}};
  const decoder_source_t source = crowded_source();
  constexpr int kFrames = 8;
  for (const auto& c : cases) {
    sqz_step_probe_t dec({source});
    dec.set_params(naive_case_params(c));
    dec.reset();
    std::mt19937 rng(static_cast<unsigned>(c.cap) + 11);
    size_t word_ends_cut = 0;
    for (int f = 0; f < kFrames; ++f) {
      const std::vector<float> row = pruning_row(rng, 40, 1.0f);
      dec.acoustic(row, f);
      const std::map<frame_key_t, float> naive = naive_lm_step(dec);
      float top = -std::numeric_limits<float>::infinity();
      for (const auto& [key, s] : naive) top = std::max(top, s);
      std::vector<float> want;
      for (const auto& [key, s] : naive) {
        if (s >= top - c.beam) {
          want.push_back(s - top);
        } else if (std::get<0>(key) == 0) {
          ++word_ends_cut;
        }
      }
      std::sort(want.begin(), want.end(), std::greater<float>());
      if (want.size() > static_cast<size_t>(c.cap)) want.resize(static_cast<size_t>(c.cap));

      dec.lm(row, f);
      ASSERT_NO_FATAL_FAILURE(expect_naive_keys(dec, naive, top, want,
                                                "beam " + std::to_string(c.beam) + " cap " + std::to_string(c.cap) +
                                                    " frame " + std::to_string(f)));
    }
    EXPECT_GT(word_ends_cut, 0u) << "beam " << c.beam << ": some word ends must fall below it";
  }
}

}  // namespace
}  // namespace sonaro

namespace sonaro {
namespace {

class count_cut_probe_t : public lattice_decoder_t {
 public:
  using lattice_decoder_t::lattice_decoder_t;
  std::vector<decoder_token_t> keep(const std::vector<decoder_token_t>& in, size_t count) {
    candidates_ = in;
    keep_best(count);
    return candidates_;
  }
};

// The count cut keeps the `count` best scores, of equal ones those that
// came first, in the order they came: the first `count` of a stable sort,
// put back in arrival order.
TEST(TokenCap, CountCutKeepsTheBestAndTheEarliestOfEqualScores) {
  struct case_t {
    size_t size, count;
    int grid;     // scores drawn from {0, -0.5, ..., -grid / 2}; 0: all equal
    float scale;  // spreads one score far below the rest when not 1
  };
  const case_t cases[] = {{50, 10, 40, 1.0f},    {50, 49, 40, 1.0f},  {50, 1, 40, 1.0f},    {6000, 5000, 400, 1.0f},
                          {6000, 2500, 8, 1.0f}, {300, 100, 0, 1.0f}, {300, 7, 40, 1e6f},   {2, 1, 1, 1.0f}};
  count_cut_probe_t probe({search_source()});
  std::mt19937 rng(44);
  for (const auto& c : cases) {
    std::uniform_int_distribution<int> grid(-c.grid, 0);
    std::vector<decoder_token_t> in;
    for (size_t i = 0; i < c.size; ++i) {
      in.push_back({static_cast<int32_t>(i), 0, static_cast<float>(grid(rng)) * 0.5f, -1, 0, -1, 0});
    }
    if (c.scale != 1.0f) in[c.size / 2].score = -c.scale;
    std::vector<size_t> order(c.size);
    for (size_t i = 0; i < c.size; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&in](size_t a, size_t b) { return in[a].score > in[b].score; });
    order.resize(c.count);
    std::sort(order.begin(), order.end());
    const std::vector<decoder_token_t> got = probe.keep(in, c.count);
    ASSERT_EQ(got.size(), c.count) << c.size << " " << c.count;
    for (size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(got[i].node, in[order[i]].node) << c.size << " " << c.count << " at " << i;
    }
  }
}

}  // namespace
}  // namespace sonaro
