// The per-row step store against a plain map of what was added, over rows
// of very different sizes, so its table grows inside a row and is reused
// by smaller ones.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "sonaro/decoding/child_steps.h"

namespace sonaro {
namespace {

TEST(ChildSteps, HoldsEachRowsNodesUntilTheNextRow) {
  // Nodes added per row, from a key space where lookups often miss.
  const std::pair<int, int> rows[] = {{0, 10}, {1, 10}, {40, 100}, {5000, 20000}, {3, 5}, {700, 700}};
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> count(1, 60);
  child_steps_t store;
  std::map<std::pair<int, int>, std::vector<float>> previous;
  for (const auto& [adds, keys] : rows) {
    std::uniform_int_distribution<int> node(0, keys - 1), entry(0, 2);
    store.begin_row();
    for (const auto& [key, values] : previous) {
      EXPECT_EQ(store.find(key.first, key.second), nullptr) << "a node of the previous row";
    }
    std::map<std::pair<int, int>, std::vector<float>> held;
    for (int i = 0; i < adds; ++i) {
      const std::pair<int, int> key{entry(rng), node(rng)};
      const child_steps_t::span_t* found = store.find(key.first, key.second);
      const auto want = held.find(key);
      ASSERT_EQ(found != nullptr, want != held.end()) << "entry " << key.first << " node " << key.second;
      if (found) continue;
      std::vector<float> values(static_cast<size_t>(count(rng)));
      for (auto& v : values) v = std::uniform_real_distribution<float>(-20.0f, 0.0f)(rng);
      child_steps_t::span_t& s = store.add(key.first, key.second, static_cast<int>(values.size()));
      ASSERT_EQ(s.count, static_cast<int>(values.size()));
      std::copy(values.begin(), values.end(), store.steps(s));
      s.best = values.front();
      held.emplace(key, values);
    }
    // Everything added survives the growth of the table and the storage.
    for (const auto& [key, values] : held) {
      const child_steps_t::span_t* s = store.find(key.first, key.second);
      ASSERT_NE(s, nullptr) << "entry " << key.first << " node " << key.second;
      ASSERT_EQ(s->count, static_cast<int>(values.size()));
      EXPECT_EQ(s->best, values.front());
      const float* steps = store.steps(*s);
      EXPECT_EQ(std::vector<float>(steps, steps + s->count), values);
    }
    previous = std::move(held);
  }
}

}  // namespace
}  // namespace sonaro
