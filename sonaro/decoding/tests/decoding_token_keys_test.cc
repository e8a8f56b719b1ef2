// The acoustic step's recombination through its tokens' own keys: the key
// table against a plain map, and the step against the same step with every
// candidate offered to the general recombiner, record for record.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sonaro/decoding/sqz_decoder.h"
#include "sonaro/decoding/token_keys.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

using token_key_t = std::tuple<int, int, int>;  // lm_index, state, node

token_key_t key_of(const decoder_token_t& t) { return {t.lm_index, t.state, t.node}; }

TEST(TokenKeys, FindsExactlyTheKeysOfTheListBegunWith) {
  // Lists of very different lengths, so the table is reused smaller and
  // larger; lookups from a key space twice the list's, so half miss.
  const size_t sizes[] = {1, 40, 5000, 3, 700, 0, 20000, 64};
  std::mt19937 rng(5);
  token_keys_t keys;
  for (const size_t size : sizes) {
    std::uniform_int_distribution<int> node(0, static_cast<int>(2 * size + 1)), state(0, 3), entry(0, 1);
    std::map<token_key_t, int> where;
    std::vector<decoder_token_t> tokens;
    while (tokens.size() < size) {
      const decoder_token_t t{node(rng), state(rng), 0.0f, -1, 0, -1, static_cast<int16_t>(entry(rng))};
      if (where.emplace(key_of(t), static_cast<int>(tokens.size())).second) tokens.push_back(t);
    }
    keys.begin(tokens);
    for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(keys.held(i), -1) << size;
    for (int probe = 0; probe < 2000; ++probe) {
      const decoder_token_t t{node(rng), state(rng), -1.0f, 3, 1, 2, static_cast<int16_t>(entry(rng))};
      const auto it = where.find(key_of(t));
      ASSERT_EQ(keys.find(tokens, t), it == where.end() ? -1 : it->second) << "list of " << size;
    }
  }
}

// Runs the acoustic step as the decoder does, or with every candidate
// offered to the recombiner as the word-lattice step does.
class acoustic_probe_t : public sqz_decoder_t {
 public:
  using sqz_decoder_t::sqz_decoder_t;
  void keyed(const std::vector<float>& row, int frame) {
    check_row(row);
    bound_row(row);
    acoustic_step(row, frame);
  }
  void offered(const std::vector<float>& row, int frame) {
    check_row(row);
    bound_row(row);
    const float blank = row[static_cast<size_t>(blank_id_)] + params_.blank_pen;
    begin_candidates(blank);
    const int entries = static_cast<int>(lms_.size());
    for (const decoder_token_t& t : tokens_) {
      add_stay(t, t.score + blank, true, row);
      const int first = t.node == 0 ? old_count_ : t.lm_index;
      const int last = t.node == 0 ? entries : t.lm_index + 1;
      for (int e = first; e < last; ++e) expand_children(t, e, row);
    }
    prune_tokens(row, frame, true);
  }
  void lm(const std::vector<float>& row, int frame) { lm_step(row, frame); }
};

// Keys that the coming acoustic step reaches both as a token's stay and as
// another token's child, and root tokens whose children land in another
// entry: the meetings the keyed store must not miss.
struct meetings_t {
  size_t stay_and_child = 0;
  size_t foreign_roots = 0;
};

meetings_t coming_meetings(const lattice_decoder_t& dec) {
  meetings_t m;
  std::set<token_key_t> held;
  for (const decoder_token_t& t : dec.tokens()) held.insert(key_of(t));
  for (const decoder_token_t& t : dec.tokens()) {
    const auto& nodes = dec.lms()[static_cast<size_t>(t.lm_index)].lextree->nodes;
    const lextree_node_t& n = nodes[static_cast<size_t>(t.node)];
    for (int c = n.first_child; c < n.first_child + n.child_count; ++c) {
      m.stay_and_child += held.count({t.lm_index, t.state, c});
    }
    if (t.node == 0 && dec.lms().size() > 1) ++m.foreign_roots;
  }
  return m;
}

void expect_same_tokens(const lattice_decoder_t& got, const lattice_decoder_t& want, const std::string& where) {
  ASSERT_EQ(got.tokens().size(), want.tokens().size()) << where;
  for (size_t i = 0; i < want.tokens().size(); ++i) {
    const decoder_token_t& a = got.tokens()[i];
    const decoder_token_t& b = want.tokens()[i];
    ASSERT_EQ(key_of(a), key_of(b)) << where << " token " << i;
    ASSERT_EQ(a.score, b.score) << where << " token " << i;
    ASSERT_EQ(a.word, b.word) << where << " token " << i;
    ASSERT_EQ(a.back, b.back) << where << " token " << i;
    ASSERT_EQ(a.symbol, b.symbol) << where << " token " << i;
  }
  ASSERT_EQ(got.trace().frames.size(), want.trace().frames.size()) << where;
  const auto& a = got.trace().frames.back()->tokens;
  const auto& b = want.trace().frames.back()->tokens;
  ASSERT_EQ(a.size(), b.size()) << where;
  for (size_t i = 0; i < b.size(); ++i) {
    ASSERT_EQ(a[i].score, b[i].score) << where << " record " << i;
    ASSERT_EQ(a[i].word, b[i].word) << where << " record " << i;
    ASSERT_EQ(a[i].back, b[i].back) << where << " record " << i;
  }
}

struct keyed_case_t {
  std::string name;
  float beam;
  int cap;
  int second;  // kind of a second model, -1 for none
  int change;  // frame before which the second model comes in by a soft change; 0: from the start
};

// Step by step, the keyed acoustic step holds the same tokens in the same
// order as the offered one, with the same records: over one model, over
// two whose roots feed each other's trees, and across a soft change, with
// a count cut that bites and one that does not.
TEST(TokenKeys, AcousticStepMatchesTheOfferedOne) {
  const keyed_case_t cases[] = {
      {"one model", 10.0f, 30000, -1, 0},   {"one model, capped", 10.0f, 600, -1, 0},
      {"one model, cap 40", 6.0f, 40, -1, 0}, {"two models", 10.0f, 30000, LM_KIND_ADD, 0},
      {"two models, capped", 10.0f, 300, LM_KIND_BASE, 0}, {"soft change", 10.0f, 2000, LM_KIND_BASE, 3},
  };
  const decoder_source_t first = crowded_source();
  for (const auto& c : cases) {
    std::vector<decoder_source_t> sources{first};
    if (c.second >= 0 && c.change == 0) sources.push_back(crowded_source(47, c.second));
    acoustic_probe_t got(sources), want(sources);
    decoder_params_t p;
    p.max_tokens = c.cap;
    p.beam = c.beam;
    p.lm_scale = 1.0f;
    p.word_pen = -0.5f;
    p.selfloop_pen = -0.5f;
    for (acoustic_probe_t* d : {&got, &want}) {
      d->set_params(p);
      d->reset();
    }
    std::mt19937 rng(static_cast<unsigned>(c.cap) + 7);
    meetings_t seen;
    bool capped = false;
    constexpr int kFrames = 10;
    for (int f = 0; f < kFrames; ++f) {
      if (c.second >= 0 && c.change == f && f > 0) {
        for (acoustic_probe_t* d : {&got, &want}) d->set_lm({crowded_source(47, c.second)});
      }
      const std::vector<float> row = pruning_row(rng, 40, 1.0f);
      const meetings_t m = coming_meetings(want);
      seen.stay_and_child += m.stay_and_child;
      seen.foreign_roots += m.foreign_roots;
      got.keyed(row, f);
      want.offered(row, f);
      const std::string where = c.name + " frame " + std::to_string(f);
      ASSERT_NO_FATAL_FAILURE(expect_same_tokens(got, want, where + " acoustic"));
      capped = capped || want.tokens().size() == static_cast<size_t>(c.cap);
      got.lm(row, f);
      want.lm(row, f);
      ASSERT_NO_FATAL_FAILURE(expect_same_tokens(got, want, where + " lm"));
    }
    EXPECT_GT(seen.stay_and_child, 0u) << c.name << ": stays must meet children";
    if (c.second >= 0) {
      EXPECT_GT(seen.foreign_roots, 0u) << c.name << ": roots must feed the other tree";
    }
    if (c.cap < 30000) {
      EXPECT_TRUE(capped) << c.name << ": the cap must bite";
    }
  }
}

}  // namespace
}  // namespace sonaro
