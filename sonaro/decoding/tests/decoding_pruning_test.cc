// Recombination and the token cap: the recombiner against a plain ordered
// map, and a capped frame against the same frame decoded without a cap
// (whose search the exhaustive-search test checks).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <tuple>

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

std::vector<float> pruning_row(std::mt19937& rng) {
  std::normal_distribution<float> noise(0.0f, 1.5f);
  std::vector<float> row(6);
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

TEST(TokenCap, CappedFrameHoldsTheBestOfTheUncappedOne) {
  decoder_params_t wide;
  wide.max_tokens = 30000;
  wide.beam = 1000.0f;
  wide.lm_scale = 1.0f;
  wide.selfloop_pen = -0.5f;
  for (const std::string kind : {"lattice", "sqz"}) {
    for (int cap : {1, 2, 5, 11}) {
      std::unique_ptr<lattice_decoder_t> full, capped;
      if (kind == "sqz") {
        full = std::make_unique<sqz_decoder_t>(std::vector<decoder_source_t>{search_source()});
        capped = std::make_unique<sqz_decoder_t>(std::vector<decoder_source_t>{search_source()});
      } else {
        full = std::make_unique<lattice_decoder_t>(std::vector<decoder_source_t>{search_source()});
        capped = std::make_unique<lattice_decoder_t>(std::vector<decoder_source_t>{search_source()});
      }
      full->set_params(wide);
      capped->set_params(wide);
      full->reset();
      capped->reset();
      std::mt19937 rng(17);
      for (int t = 0; t < 6; ++t) {
        const auto row = pruning_row(rng);
        full->decode_frame(row, t);
        capped->decode_frame(row, t);
      }
      decoder_params_t narrow = wide;
      narrow.max_tokens = cap;
      capped->set_params(narrow);
      const auto row = pruning_row(rng);
      full->decode_frame(row, 6);
      capped->decode_frame(row, 6);
      // The two-step search caps its acoustic step too, so only that step
      // starts from the same tokens in both.
      const size_t at = full->trace().frames.size() - (kind == "sqz" ? 2 : 1);
      std::vector<float> want = sorted_scores(*full->trace().frames[at]);
      ASSERT_GT(want.size(), static_cast<size_t>(cap)) << kind << ": the cap must bite";
      want.resize(static_cast<size_t>(cap));
      EXPECT_EQ(sorted_scores(*capped->trace().frames[at]), want) << kind << " cap " << cap;
    }
  }
}

}  // namespace
}  // namespace sonaro
