// Hand-worked window cases, and the kernel's batch output on the rows of
// tools/frontend/make_torch_feat_ref.py's signal.
#include "sonaro/frontend/win_proc.h"

#include <gtest/gtest.h>

#include "sonaro/frontend/tests/frontend_pipeline_fixture.h"
#include "sonaro/frontend/tests/frontend_test_data.h"
#include "sonaro/frontend/torch_feat_computer.h"

namespace sonaro {
namespace {

using test::rows_t;

// Splices the caller's JSON object in verbatim as the "win" settings, and the two braces at the
// end close "processors" and the root. The source's shift of 0.01 is the base of the frame shifts
// the tests expect.
std::string win_config(int columns, const std::string& win) {
  return R"({"version": "v.1.0.0", "p": {"src": {"type": "sized_source"}, "win": {"type": "win"}},
      "processors": {"src": {"columns": )" + std::to_string(columns) + R"(, "shift": 0.01}, "win": )" + win + "}}";
}

// Half-open range, so counting(0, 7) gives rows 0 to 6. The second column is the negated first,
// which makes swapped columns or a slip by one row visible in a comparison.
rows_t counting(int from, int to) {
  rows_t rows;
  for (int i = from; i < to; ++i) rows.push_back({static_cast<float>(i), static_cast<float>(-i)});
  return rows;
}

class WinProcTest : public test::FrontendPipelineTest {};

TEST_F(WinProcTest, WindowOfThreeStepTwo) {
  ASSERT_EQ(bind(win_config(2, R"({"win": 3, "step": 2})")), 0);
  auto win = member<win_proc_t>("win");
  EXPECT_EQ(win->output_size(), 6);
  EXPECT_EQ(win->describe(), "win(6)");
  // Two source rows per output row: 2 * 0.01.
  EXPECT_FLOAT_EQ(win->frame_shift(), 0.02f);
  auto src = member<test::sized_source_t>("src");
  // The split falls inside a window: rows 0 to 6 fill the windows starting at 0, 2 and 4, while
  // the one starting at 6 needs row 8 from the second message.
  src->add(MSG_DATA, counting(0, 7));
  src->add(MSG_END, counting(7, 9));
  rows_t rows;
  EXPECT_EQ(pull_into(rows)->flags, MSG_DATA);
  EXPECT_EQ(rows, (rows_t{{0, 0, 1, -1, 2, -2}, {2, -2, 3, -3, 4, -4}, {4, -4, 5, -5, 6, -6}}));
  // Row 6 waited for the next window.
  EXPECT_EQ(pull_into(rows)->flags, MSG_END);
  // The second pull appends one row to the three already there. A window starting at row 8 would
  // need row 10, so the end of the input adds nothing more.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3], (std::vector<float>{6, -6, 7, -7, 8, -8}));
}

TEST_F(WinProcTest, DefaultsPassRowsAndResetEmptiesTheBuffer) {
  ASSERT_EQ(bind(win_config(2, R"({"win": 2})")), 0);
  EXPECT_FLOAT_EQ(pipeline_->frame_shift(), 0.01f);  // step 1
  auto src = member<test::sized_source_t>("src");
  src->add(MSG_DATA, counting(0, 1));
  rows_t rows;
  pull_into(rows);
  EXPECT_TRUE(rows.empty());
  // Row 0 is still waiting for a partner here. If it outlived the restart, the next pull would
  // begin with {0, 0, 5, -5}.
  start();
  src->add(MSG_DATA, counting(5, 7));
  pull_into(rows);
  EXPECT_EQ(rows, (rows_t{{5, -5, 6, -6}}));
}

TEST_F(WinProcTest, StepPastTheWindowIsRefused) {
  // With a step of 3 over windows of 2, one row in three would fall between windows and reach no
  // output.
  EXPECT_EQ(bind(win_config(2, R"({"win": 2, "step": 3})")), -1);
  EXPECT_TRUE(log_->has("win: step = 3 exceeds the window (win = 2)"));
}

TEST_F(WinProcTest, AfterTorchFeaturesStreamingEqualsTheKernelOnOnePass) {
  ASSERT_EQ(bind(R"({"version": "v.1.0.0", "rate": 16000,
      "p": {"mode": "STREAMER", "pcm": {"type": "pcm"}, "torch": {"type": "torch_feat"}, "win": {"type": "win"}},
      "processors": {"win": {"win": 5, "step": 3}}})"),
            0);
  // Five rows of 40 filters make the 200 columns.
  EXPECT_EQ(pipeline_->describe(), "wav(file size):feat(40):win(200):");
  EXPECT_FLOAT_EQ(pipeline_->frame_shift(), 0.03f);
  const std::vector<float> signal = test::test_signal();
  // The batch kernels run one after the other on the whole signal. The comparison below is exact,
  // so the stream has to round as they do.
  const rows_t expected = win_computer_t::compute({.columns = 40, .window = 5, .step = 3},
                                                  torch_feat_computer_t(torch_feat_settings_t{}).compute(signal));
  // Two different cuts of one signal must give the same rows; the first uses 160 samples, 10 ms at
  // this rate. start() keeps the first run's state out of the second.
  for (unsigned seed : {0u, 4u}) {
    SCOPED_TRACE(seed);
    start();
    EXPECT_EQ(stream(signal, test::chunk_sizes(signal.size(), seed == 0 ? 160 : 0, seed)), expected);
  }
}

}  // namespace
}  // namespace sonaro
