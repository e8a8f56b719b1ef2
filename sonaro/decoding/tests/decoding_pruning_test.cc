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

// Log-probabilities of `size` symbols with normal noise of `spread`.
std::vector<float> pruning_row(std::mt19937& rng, size_t size = 6, float spread = 1.5f) {
  std::normal_distribution<float> noise(0.0f, spread);
  std::vector<float> row(size);
  float sum = 0.0f;
  for (auto& v : row) sum += std::exp(v = noise(rng));
  for (auto& v : row) v -= std::log(sum);
  return row;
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

// A model large enough that a frame makes thousands of candidates, so the
// count cut rises while the frame is still being expanded.
decoder_source_t crowded_source() {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> prob(-4.0f, -0.5f);
  std::uniform_int_distribution<int> length(1, 4), symbol(1, 39);
  std::vector<std::pair<std::string, float>> words;
  std::vector<std::pair<std::string, std::vector<int16_t>>> spellings;
  for (int w = 0; w < 600; ++w) {
    const std::string name = "c" + std::to_string(w);
    words.emplace_back(name, prob(rng));
    std::vector<int16_t> ids(static_cast<size_t>(length(rng)));
    for (auto& id : ids) id = static_cast<int16_t>(symbol(rng));
    spellings.emplace_back(name, ids);
  }
  auto lm = load_lm(write_unigram_arpa("crowded.arpa", words));
  return {lm, make_tree(*lm, spellings), nullptr, LM_KIND_BASE, nullptr};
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
