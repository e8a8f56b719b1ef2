/*
 * Checks how rows are joined into sliding windows, and that the result does not depend on how the
 * input is split. win_computer_t keeps the rows a later window still needs between process()
 * calls, and each call replaces the contents of out. reset() must come before an unrelated
 * sequence, while the static compute() handles a whole one at once and serves as the expected
 * result.
 */
#include "sonaro/frontend/win_computer.h"

#include <gtest/gtest.h>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

TEST(WinComputer, WindowThreeStepTwoOnSevenRows) {
  win_computer_t win({.columns = 2, .window = 3, .step = 2});
  rows_t in;
  // Row i is {i, 10i}, so each output value tells which row and column it came from.
  for (int i = 0; i < 7; ++i) in.push_back({float(i), float(10 * i)});
  rows_t out;
  win.process(in, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (std::vector<float>{0, 0, 1, 10, 2, 20}));
  EXPECT_EQ(out[1], (std::vector<float>{2, 20, 3, 30, 4, 40}));
  EXPECT_EQ(out[2], (std::vector<float>{4, 40, 5, 50, 6, 60}));
  EXPECT_EQ(win.buffered_rows(), 1);  // row 6 waits
  // Windows start at rows 0, 2 and 4; the next starts at the buffered row 6 and is completed by
  // these two.
  win.process({{7, 70}, {8, 80}}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (std::vector<float>{6, 60, 7, 70, 8, 80}));
}

TEST(WinComputer, ChunksEqualOneBatchPass) {
  const rows_t all = test::read_matrix("torch_feat_ref.f32m").as_rows();
  // Overlapping windows, windows that just touch, and the default window and step.
  for (const win_settings_t s : {win_settings_t{.columns = 40, .window = 5, .step = 3},
                                 win_settings_t{.columns = 40, .window = 4, .step = 4},
                                 win_settings_t{.columns = 40}}) {
    SCOPED_TRACE(s.ToString());
    const rows_t expected = win_computer_t::compute(s, all);
    win_computer_t win(s);
    for (unsigned seed : {1u, 2u}) {
      // Drops rows still buffered from the previous seed, which would otherwise shift every
      // window.
      win.reset();
      rows_t got, out;
      std::size_t done = 0;
      for (std::size_t size : test::chunk_sizes(all.size(), 0, seed, 5)) {
        win.process(rows_t(all.begin() + done, all.begin() + done + size), out);
        done += size;
        got.insert(got.end(), out.begin(), out.end());
      }
      EXPECT_EQ(got, expected) << seed;
    }
  }
}

// A step past the window would drop rows that are not buffered yet.
TEST(WinComputer, RefusesStepLargerThanWindow) {
  const win_settings_t s{.columns = 3, .window = 2, .step = 3};
  EXPECT_NE(s.Validate().find("step"), std::string::npos);
  EXPECT_THROW(win_computer_t{s}, incorrect_use_exception);
  EXPECT_THROW(win_computer_t({.columns = 3, .window = 0}), incorrect_use_exception);
  // 11 rows of 40 columns give 440 values.
  EXPECT_EQ((win_settings_t{.columns = 40, .window = 11}).output_size(), 440);
}

}  // namespace
}  // namespace sonaro
