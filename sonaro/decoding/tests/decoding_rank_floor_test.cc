// The count cut's floor against the exact count-th best of the scores held,
// as keys appear and improve in random order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "sonaro/decoding/token_rank_floor.h"

namespace sonaro {
namespace {

constexpr float kNoFloor = -std::numeric_limits<float>::infinity();

float count_th_best(std::vector<float> held, size_t count) {
  std::sort(held.begin(), held.end(), std::greater<float>());
  return held[count - 1];
}

TEST(TokenRankFloor, NeverAboveTheCountThBestAndCloseBelowIt) {
  struct case_t {
    float anchor, span;
    size_t count, keys;
    float low, high;  // scores drawn from [low, high)
  };
  // Scores inside the span, above the anchor, and partly below the span.
  const case_t cases[] = {{0.0f, 16.0f, 50, 400, -16.0f, 0.0f},     {-120.5f, 16.0f, 500, 3000, -136.0f, -110.0f},
                          {3.0f, 1000.0f, 7, 60, -900.0f, 50.0f},   {0.0f, 10.0f, 1, 30, -30.0f, 2.0f},
                          {-8.0f, 16.0f, 200, 200, -24.0f, -8.0f}};
  std::mt19937 rng(21);
  token_rank_floor_t floor;
  for (const auto& c : cases) {
    std::uniform_real_distribution<float> score(c.low, c.high);
    floor.begin(c.anchor, c.span, c.count);
    std::vector<float> held;
    float last = kNoFloor;
    for (int step = 0; step < 20000; ++step) {
      float from = kNoFloor, to = score(rng);
      if (held.size() < c.keys && (held.empty() || rng() % 3 == 0)) {
        held.push_back(to);
      } else {
        float& h = held[rng() % held.size()];
        if (!(to > h)) continue;
        from = h;
        h = to;
      }
      floor.note(from, to);
      if (step % 97 != 0) continue;
      const float f = floor.floor();
      if (held.size() < c.count) {
        EXPECT_EQ(f, kNoFloor) << held.size();
        continue;
      }
      const float kth = count_th_best(held, c.count);
      ASSERT_LT(f, kth) << "anchor " << c.anchor << " step " << step;
      EXPECT_GE(f, last) << "held scores only rise, so must the floor";
      last = f;
      // Two bins of slack, or no floor when the count-th best lies below the span.
      const float width = c.span / 510.0f;
      const float want = kth >= c.anchor ? c.anchor - 2 * width : kth - 2 * width;
      if (kth > c.anchor - c.span + 2 * width) {
        EXPECT_GE(f, want) << "step " << step;
      }
    }
  }
}

TEST(TokenRankFloor, OffWithoutACountOrAFiniteRange) {
  const float inf = std::numeric_limits<float>::infinity();
  struct case_t {
    float anchor, span;
    size_t count;
  };
  const case_t cases[] = {{0.0f, 16.0f, 0}, {-inf, 16.0f, 3}, {0.0f, inf, 3}, {0.0f, 0.0f, 3}, {std::nanf(""), 16.0f, 3}};
  token_rank_floor_t floor;
  for (const auto& c : cases) {
    floor.begin(c.anchor, c.span, c.count);
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(floor.note(kNoFloor, -0.25f * static_cast<float>(i % 9)));
    EXPECT_EQ(floor.floor(), kNoFloor) << c.anchor << " " << c.span << " " << c.count;
  }
}

}  // namespace
}  // namespace sonaro
