// The best-path cache against a plain walk from the path's end to the
// trace's start, over random traces that grow, branch, restart the search
// inside the trace and are restarted (seeds logged on failure).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "sonaro/decoding/best_path_cache.h"

namespace sonaro {
namespace {

using frames_t = std::vector<std::shared_ptr<frame_data_t>>;

// The walk the cache must agree with, read straight off the records.
std::vector<path_word_t> plain_walk(const frames_t& frames, int last, int token,
                                    const best_path_cache_t::word_frame_fn& word_frame) {
  std::vector<path_word_t> words;
  int c = token;
  for (int d = last; d >= 0; --d) {
    const auto& recs = frames[static_cast<size_t>(d)]->tokens;
    if (c < 0 || static_cast<size_t>(c) >= recs.size()) break;
    const frame_token_t& r = recs[static_cast<size_t>(c)];
    if (r.word > 0) words.push_back({d, c, 0, -1});
    if (r.symbol > 0 && !words.empty()) {
      const int at = word_frame(d, frames[static_cast<size_t>(d)]->frame);
      if (words.back().end == -1) words.back().end = at;
      words.back().start = std::max(at - 1, 0);
    }
    c = r.back;
  }
  std::reverse(words.begin(), words.end());
  return words;
}

bool same_words(const std::vector<path_word_t>& a, const std::vector<path_word_t>& b, size_t count) {
  if (a.size() < count || b.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (a[i].frame != b[i].frame || a[i].token != b[i].token || a[i].start != b[i].start || a[i].end != b[i].end)
      return false;
  }
  return true;
}

// Frames of 0 to 5 tokens; a frame without tokens, or a back index past the
// previous frame, is where the search began again.
std::shared_ptr<frame_data_t> random_frame(std::mt19937& rng, int number, size_t previous_tokens) {
  auto f = std::make_shared<frame_data_t>();
  f->frame = number;
  const int count = std::uniform_int_distribution<int>(0, 14)(rng) == 0 ? 0 : std::uniform_int_distribution<int>(1, 5)(rng);
  for (int i = 0; i < count; ++i) {
    frame_token_t t;
    const int roll = std::uniform_int_distribution<int>(0, 9)(rng);
    t.word = roll < 2 ? std::uniform_int_distribution<int>(1, 6)(rng) : (roll == 2 ? 0 : -1);
    t.symbol = static_cast<int16_t>(std::uniform_int_distribution<int>(-1, 3)(rng));
    const int back_limit = static_cast<int>(previous_tokens);
    t.back = static_cast<int16_t>(std::uniform_int_distribution<int>(0, 30)(rng) == 0
                                      ? back_limit + 1
                                      : std::uniform_int_distribution<int>(0, std::max(back_limit - 1, 0))(rng));
    f->tokens.push_back(t);
  }
  return f;
}

struct walk_case_t {
  const char* name;
  bool frame_numbers;  // word boundaries at the stored frame numbers, two trace frames per number
  bool any_end;        // paths end anywhere, not only at the trace's end
};

TEST(BestPathCache, AgreesWithAPlainWalkOverGrowingTraces) {
  const walk_case_t cases[] = {
      {"positions", false, false},
      {"frame numbers", true, false},
      {"ends anywhere", false, true},
  };
  for (const walk_case_t& wc : cases) {
    const best_path_cache_t::word_frame_fn word_frame = [&wc](int position, int number) {
      return wc.frame_numbers ? number : position;
    };
    for (unsigned seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed);
      best_path_cache_t cache;
      frames_t frames;
      std::vector<path_word_t> previous;
      for (int step = 0; step < 150; ++step) {
        if (std::uniform_int_distribution<int>(0, 60)(rng) == 0) {
          frames.clear();
          cache.clear();
          previous.clear();
        }
        const int grow = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int g = 0; g < grow; ++g) {
          const size_t before = frames.empty() ? 1 : frames.back()->tokens.size();
          const int number = static_cast<int>(frames.size()) / (wc.frame_numbers ? 2 : 1);
          frames.push_back(random_frame(rng, number, before));
        }
        if (frames.empty()) continue;
        const int size = static_cast<int>(frames.size());
        // Mostly the latest frames, as a decoder's best path ends.
        const int last = wc.any_end ? std::uniform_int_distribution<int>(0, size - 1)(rng)
                                    : std::max(size - 1 - std::uniform_int_distribution<int>(0, 2)(rng), 0);
        const int tokens = static_cast<int>(frames[static_cast<size_t>(last)]->tokens.size());
        const int token = std::uniform_int_distribution<int>(0, std::max(tokens - 1, 0))(rng);
        const size_t kept = cache.walk(frames, last, token, word_frame);
        const std::vector<path_word_t> want = plain_walk(frames, last, token, word_frame);
        ASSERT_TRUE(same_words(cache.words(), want, want.size()) && cache.words().size() == want.size())
            << wc.name << " seed " << seed << " step " << step << ": " << cache.words().size() << " words, want "
            << want.size();
        ASSERT_TRUE(same_words(previous, want, kept)) << wc.name << " seed " << seed << " step " << step;
        previous = want;
      }
    }
  }
}

// A path that keeps growing at its end reads back only its new part: the
// words before the last one are reported as kept.
TEST(BestPathCache, AGrowingPathKeepsItsEarlierWords) {
  frames_t frames;
  best_path_cache_t cache;
  const best_path_cache_t::word_frame_fn by_position = [](int position, int) { return position; };
  // One token per frame: symbol 1 for two frames, then a word end.
  for (int word = 0; word < 6; ++word) {
    for (int k = 0; k < 3; ++k) {
      auto f = std::make_shared<frame_data_t>();
      f->frame = static_cast<int>(frames.size());
      frame_token_t t;
      t.back = 0;
      t.symbol = k < 2 ? 1 : -1;
      t.word = k < 2 ? -1 : word + 1;
      f->tokens.push_back(t);
      frames.push_back(f);
    }
    const size_t kept = cache.walk(frames, static_cast<int>(frames.size()) - 1, 0, by_position);
    ASSERT_EQ(cache.words().size(), static_cast<size_t>(word + 1));
    EXPECT_EQ(kept, static_cast<size_t>(word)) << "word " << word;
    const path_word_t& w = cache.words().back();
    EXPECT_EQ(w.frame, 3 * word + 2);
    EXPECT_EQ(w.end, 3 * word + 1);
    EXPECT_EQ(w.start, 3 * word - 1 < 0 ? 0 : 3 * word - 1);
  }
  // After a restart nothing is kept, however the new trace looks.
  cache.clear();
  EXPECT_EQ(cache.walk(frames, static_cast<int>(frames.size()) - 1, 0, by_position), 0u);
  EXPECT_EQ(cache.words().size(), 6u);
}

}  // namespace
}  // namespace sonaro
