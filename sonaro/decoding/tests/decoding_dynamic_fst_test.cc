// The automaton's transition and sentence-end caches against the model
// itself, with far more (state, word) pairs than the cache holds.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/decoding/dynamic_fst.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

// 400 words with bigrams between some of them, so that states of one and
// of two words both occur; about 160,000 (state, word) pairs.
std::shared_ptr<lm_base_t> fst_test_model() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> prob(-4.0f, -0.5f);
  const std::string path = "fst_test.arpa";
  {
    std::ofstream f(path);
    f << "\\data\\\nngram 1=403\nngram 2=2000\n\n\\1-grams:\n-3.0 <unk>\n-99 <s> -0.5\n-1.0 </s>\n";
    for (int w = 0; w < 400; ++w) f << prob(rng) << " w" << w << " " << prob(rng) << "\n";
    f << "\n\\2-grams:\n";
    for (int i = 0; i < 2000; ++i) f << prob(rng) << " w" << (i * 7) % 400 << " w" << (i * 13 + i / 400) % 400 << "\n";
    f << "\n\\end\\\n";
  }
  return load_lm(path);
}

TEST(DynamicFst, CachedTransitionsMatchTheModel) {
  auto lm = fst_test_model();
  lm_fst_t fst(lm);
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> word(3, 402);
  std::uniform_int_distribution<int> hot(3, 12);
  std::vector<int> states{0};
  // Walks that revisit a few hot words often and the rest rarely, so that
  // hits, evictions and misses of evicted entries all happen.
  for (int step = 0; step < 200000; ++step) {
    const int state = states[static_cast<size_t>(rng() % states.size())];
    const int w = step % 3 == 0 ? hot(rng) : word(rng);
    const fst_arc_t a = fst.arc(state, w);
    lm_context_t next;
    int order = 0;
    const float p = lm->score(fst.context(state), w, next, order);
    ASSERT_EQ(a.prob, p) << "step " << step;
    ASSERT_EQ(fst.context(a.next).last, next.last) << "step " << step;
    ASSERT_EQ(fst.context(a.next).prev, next.prev) << "step " << step;
    if (states.size() < 3000) states.push_back(a.next);
  }
  EXPECT_GT(fst.state_count(), 400);
  for (int s = 0; s < fst.state_count(); s += 7) {
    int order = 0;
    EXPECT_EQ(fst.end_score(s), lm->end_score(fst.context(s), order)) << s;
    EXPECT_EQ(fst.end_score(s), lm->end_score(fst.context(s), order)) << s << " again";
  }
}

TEST(DynamicFst, ResetsKeepOrDropStates) {
  auto lm = fst_test_model();
  lm_fst_t fst(lm);
  const fst_arc_t a = fst.arc(0, 5);
  const fst_arc_t b = fst.arc(a.next, 9);
  const int count = fst.state_count();
  fst.reset(false);
  EXPECT_EQ(fst.state_count(), count);
  const fst_arc_t again = fst.arc(a.next, 9);
  EXPECT_EQ(again.next, b.next);
  EXPECT_EQ(again.prob, b.prob);
  fst.reset(true);
  EXPECT_EQ(fst.state_count(), 1);
  EXPECT_EQ(fst.context(0).last, kLmStartContext.last);
  EXPECT_EQ(fst.context(0).prev, kLmStartContext.prev);
  // No transition of the dropped states may answer for the new ones.
  const fst_arc_t fresh = fst.arc(0, 9);
  lm_context_t next;
  int order = 0;
  EXPECT_EQ(fresh.prob, lm->score(kLmStartContext, 9, next, order));
  EXPECT_EQ(fst.context(fresh.next).last, next.last);
}

}  // namespace
}  // namespace sonaro
