#pragma once
// The check of a network processor's streamed passes over a one-layer LSTM
// against whole passes over the same frames, for the processors of both
// generations: the forward direction must give the rows of one pass over all
// frames; the reverse direction, which sees only the frames of the window
// that answered a row, those of one pass over that window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sonaro/nn/tests/nn_tensor_bytes.h"

namespace sonaro::nn_test {

using window_rows_t = std::vector<std::vector<float>>;

// Deterministic values of a smooth spread, seeded.
inline std::vector<float> wave_values(size_t count, float scale, float seed) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = scale * std::sin(0.7f * static_cast<float>(i) + seed);
  return v;
}

// A one-layer LSTM isize -> size in the torch layout, both directions with `bi`.
inline std::string lstm_description(int isize, int size, bool bi) {
  const std::string gates = std::to_string(4 * size);
  std::string text = std::string(bi ? "vantor:torchbilstm " : "vantor:torchlstm ") + std::to_string(isize) + " " +
                     std::to_string(size) + "\n";
  for (int direction = 0; direction < (bi ? 2 : 1); ++direction) {
    const auto seed = static_cast<float>(direction);
    text += f4_record("(" + gates + ", " + std::to_string(isize) + ")",
                      wave_values(static_cast<size_t>(4 * size * isize), 0.6f, 0.3f + seed));
    text += f4_record("(" + gates + ", " + std::to_string(size) + ")",
                      wave_values(static_cast<size_t>(4 * size * size), 0.5f, 1.1f + seed));
    text += f4_record("(" + gates + ",)", wave_values(static_cast<size_t>(4 * size), 0.2f, 2.3f + seed));
    text += f4_record("(" + gates + ",)", wave_values(static_cast<size_t>(4 * size), 0.2f, 0.9f + seed));
  }
  return text;
}

// `count` frames of `width` values.
inline window_rows_t wave_frames(int count, int width) {
  window_rows_t rows;
  for (int t = 0; t < count; ++t)
    rows.push_back(wave_values(static_cast<size_t>(width), 1.0f, 0.37f * static_cast<float>(t)));
  return rows;
}

// Feeds `frames` to `stream` in chunks of `chunk` (the last marked), and
// answers the largest difference from the whole passes that `whole` (over
// fresh state) gives, relative to max(1, |value|); infinity when the rows do
// not come out once each. With
// `reverse_from` >= 0 the columns from there on are the reverse direction.
inline double largest_window_pass_difference(const window_rows_t& frames, size_t chunk, int reverse_from,
                                             const std::function<window_rows_t(window_rows_t, bool)>& stream,
                                             const std::function<window_rows_t(window_rows_t)>& whole) {
  const window_rows_t all = whole(frames);
  double largest = 0.0;
  size_t fed = 0, answered = 0;
  while (fed < frames.size()) {
    const size_t n = std::min(chunk, frames.size() - fed);
    const window_rows_t out = stream(window_rows_t(frames.begin() + static_cast<std::ptrdiff_t>(fed),
                                                   frames.begin() + static_cast<std::ptrdiff_t>(fed + n)),
                                     fed + n == frames.size());
    fed += n;
    if (out.empty()) continue;
    // A row's window runs from the first row not answered before to the last fed.
    window_rows_t window_whole;
    if (reverse_from >= 0)
      window_whole = whole(window_rows_t(frames.begin() + static_cast<std::ptrdiff_t>(answered),
                                         frames.begin() + static_cast<std::ptrdiff_t>(fed)));
    for (size_t r = 0; r < out.size(); ++r, ++answered) {
      if (answered >= all.size() || out[r].size() != all[answered].size())
        return std::numeric_limits<double>::infinity();
      for (size_t c = 0; c < out[r].size(); ++c) {
        const bool reverse = reverse_from >= 0 && c >= static_cast<size_t>(reverse_from);
        const float expected = reverse ? window_whole.at(r)[c] : all[answered][c];
        const double scale = std::max(1.0f, std::fabs(expected));
        largest = std::max(largest, static_cast<double>(std::fabs(out[r][c] - expected)) / scale);
      }
    }
  }
  return answered == all.size() ? largest : std::numeric_limits<double>::infinity();
}

using window_stream_t = std::function<window_rows_t(window_rows_t, bool)>;
using window_stream_of_t = std::function<window_stream_t(const std::string& mode, const std::string& settings)>;

// For every mode and every (window, look-ahead, chunk) case: a processor of
// `mode` and `settings` (`network`, the JSON members that name the network,
// then "win" and "lookahead") from `stream_of` against `whole`, over frames
// of `width` values; `reverse_from` as above. Each case's largest difference
// is recorded as a test property.
inline void expect_window_passes_whole(const std::string& network, int width, int reverse_from,
                                       const window_stream_of_t& stream_of,
                                       const std::function<window_rows_t(window_rows_t)>& whole) {
  struct case_t {
    int win, look;  // frames
    size_t chunk;
  };
  const std::vector<case_t> cases = {{7, 3, 7}, {4, 2, 5}, {3, 4, 2}, {9, 3, 1}, {5, 0, 3}, {0, 0, 4}};
  const window_rows_t frames = wave_frames(40, width);
  for (const char* mode : {"STREAMER", "SW_STREAMER", "STREAM"}) {
    for (const case_t& c : cases) {
      // Half a frame more (frames of 0.01 s), so that truncation gives whole frames.
      const std::string settings = network + R"(, "win": )" +
                                   std::to_string(c.win == 0 ? 0.0 : (c.win + 0.5) * 0.01) + R"(, "lookahead": )" +
                                   std::to_string((c.look + 0.5) * 0.01);
      const double largest =
          largest_window_pass_difference(frames, c.chunk, reverse_from, stream_of(mode, settings), whole);
      std::string label = network + " " + mode + " win " + std::to_string(c.win) + " look " +
                                std::to_string(c.look) + " chunk " + std::to_string(c.chunk);
      label.erase(std::remove(label.begin(), label.end(), '"'), label.end());
      ::testing::Test::RecordProperty(label, std::to_string(largest));
      EXPECT_LT(largest, 1e-5) << label;
    }
  }
}

// Windows under one frame (frames of 0.01 s) with look-ahead, and the rows
// fed at a time: a pass whose commit point would be 0.
struct short_window_case_t {
  const char* settings;
  size_t chunk;
};
inline std::vector<short_window_case_t> window_under_one_frame_cases() {
  return {{R"("win": 0.005, "lookahead": 0.035)", 1},
          {R"("win": 0.005, "lookahead": 0.035)", 3},
          {R"("win": 0.009, "lookahead": 0.015)", 1}};
}

}  // namespace sonaro::nn_test
