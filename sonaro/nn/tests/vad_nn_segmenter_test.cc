// The segment decisions without a network: rows pushed with their decisions
// directly. Expected values are worked out by hand at each case.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sonaro/nn/vad_nn_segmenter.h"

namespace sonaro {
namespace {

vad_row_t row_at(int position) { return {static_cast<float>(position)}; }

std::vector<int> positions(const vad_rows_t& rows) {
  std::vector<int> v;
  for (const auto& r : rows) v.push_back(static_cast<int>(r.at(0)));
  return v;
}

// Pushes `decisions` (one row each) as one call; answers the release and
// whether a row ended the segment.
struct call_result_t {
  std::vector<int> rows;
  int state;
  bool ended;
};

call_result_t call(vad_nn_segmenter_t& seg, int& next, const std::vector<int>& decisions, bool input_final = false) {
  seg.begin_call();
  bool ended = false;
  // Rows after an end are not pushed; the next row number is the first of them.
  for (size_t i = 0; i < decisions.size() && !ended; ++i)
    ended = seg.push(row_at(next++), decisions[i] != 0, static_cast<int32_t>(i));
  vad_release_t r = seg.release(input_final, ended);
  return {positions(r.rows), r.state, ended};
}

vad_nn_segmenter_t segmenter_with(const vad_nn_settings_t& settings) {
  vad_nn_segmenter_t seg;
  seg.settings = settings;
  seg.reset();
  return seg;
}

// Negative lengths (negative seconds in the settings) leave the windows and
// the lead-in empty instead of draining an empty queue: nothing ever opens.
TEST(VadNnSegmenter, NegativeLengthsKeepTheQueuesEmpty) {
  vad_nn_segmenter_t seg = segmenter_with({.mode = 3, .final_timeout = -30, .pre_final_timeout = -1, .tail = -5});
  EXPECT_TRUE(seg.decisions.empty());
  int next = 0;
  const call_result_t r = call(seg, next, std::vector<int>(20, 1));
  EXPECT_TRUE(r.rows.empty());
  EXPECT_FALSE(r.ended);
  EXPECT_FALSE(seg.in_speech);
  EXPECT_TRUE(seg.decisions.empty());
  EXPECT_TRUE(seg.recent_rows.empty());
  EXPECT_EQ(seg.frame_counter, 20);
}

// Window 2, tail 3, voiced 0.5, unvoiced 1.0 (both decisions non-speech
// close). Each call's rows and decisions, and what it releases.
TEST(VadNnSegmenter, CallsReleaseWhatTheyShould) {
  struct step_t {
    std::vector<int> decisions;
    std::vector<int> rows;
    int state;
    bool ended;
    int start;
  };
  struct case_t {
    const char* name;
    vad_nn_settings_t settings;
    std::vector<step_t> steps;
  };
  const vad_nn_settings_t base{.mode = 3, .final_timeout = 2, .tail = 3, .voiced_threshold = 0.5f,
                               .unvoiced_threshold = 1.0f};
  vad_nn_settings_t fixed = base;
  fixed.fixed_block = 2;
  fixed.min_block = 2;
  vad_nn_settings_t stream = base;
  stream.mode = 2;
  const std::vector<case_t> cases = {
      // Row 2 opens with the lead-in 0..2 (start 0); rows 5, 6 close at 6.
      {"open and close",
       base,
       {{{0, 0, 1}, {0, 1, 2}, 2, false, 0},
        {{1, 1, 0, 0, 1}, {3, 4, 5, 6}, 4, true, 0},
        {{}, {}, 2, false, 0}}},
      // Row 0 opens alone and row 2 closes (the row after it is left for
      // the next call). Speech at row 3 reopens at once with the lead-in
      // kept from the closed segment: rows 1..3, start 1.
      {"reopen after a close",
       base,
       {{{1, 0, 0, 1}, {0, 1, 2}, 4, true, 0}, {{1}, {1, 2, 3}, 2, false, 1}}},
      // Blocks of 2 where the second row opens the next block too.
      {"fixed blocks",
       fixed,
       {{{1}, {}, 2, false, 0},  // a block needs 2 unreleased rows
        {{1}, {0, 1}, 2, false, 0},
        {{1}, {1, 2}, 2, false, 0},
        {{1, 1}, {2, 3}, 2, false, 0},
        {{0, 0}, {3, 4, 5, 6}, 4, true, 0}}},
      // STREAM hands on the whole segment at its end.
      {"stream end",
       stream,
       {{{1, 1}, {0, 1}, 2, false, 0}, {{0, 0}, {0, 1, 2, 3}, 4, true, 0}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    vad_nn_segmenter_t seg = segmenter_with(c.settings);
    int next = 0;
    for (size_t s = 0; s < c.steps.size(); ++s) {
      const step_t& step = c.steps[s];
      const call_result_t r = call(seg, next, step.decisions);
      EXPECT_EQ(r.rows, step.rows) << "call " << s;
      EXPECT_EQ(r.state, step.state) << "call " << s;
      EXPECT_EQ(r.ended, step.ended) << "call " << s;
      EXPECT_EQ(seg.segment_start, step.start) << "call " << s;
    }
  }
}

// Window 20, pre-final window 5, voiced 0.2, unvoiced 0.9, one row per call:
// 10 rows of speech, then silence. The pre-final detector hears speech at
// row 0 (1 of 5) and opens the segment, while the window has heard 1 of 20:
// the window must not end as final what it has not heard yet. The segment
// ends once the speech is over: first the pre-final detector (rows 10..14
// silent, state 32), then the window (18 of 20 silent at row 27, state 4).
TEST(VadNnSegmenter, TheWindowDoesNotEndWhatThePreFinalDetectorOpened) {
  vad_nn_segmenter_t seg = segmenter_with({.mode = 3, .final_timeout = 20, .pre_final_timeout = 5, .tail = 3,
                                           .voiced_threshold = 0.2f, .unvoiced_threshold = 0.9f});
  std::vector<std::pair<int, int>> ends;  // row, state
  std::vector<int> released;
  int next = 0;
  for (int row = 0; row < 40; ++row) {
    const call_result_t r = call(seg, next, {row < 10 ? 1 : 0});
    released.insert(released.end(), r.rows.begin(), r.rows.end());
    if (r.ended) ends.emplace_back(row, r.state);
  }
  EXPECT_EQ(ends, (std::vector<std::pair<int, int>>{{14, 32}, {27, 4}}));
  // Every row once, in order: the utterance 0..14, then the rows the open
  // segment collects after its pre-final end, 15..26.
  std::vector<int> utterance(27);
  for (int i = 0; i < 27; ++i) utterance[static_cast<size_t>(i)] = i;
  EXPECT_EQ(released, utterance);
}

}  // namespace
}  // namespace sonaro
