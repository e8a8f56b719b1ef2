// Hand-worked difference cases, and the kernel's batch output on the rows of
// tools/frontend/make_torch_feat_ref.py's signal.
#include "sonaro/frontend/delta_proc.h"

#include <gtest/gtest.h>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_pipeline_fixture.h"
#include "sonaro/frontend/tests/frontend_test_data.h"
#include "sonaro/frontend/torch_feat_computer.h"

namespace sonaro {
namespace {

using test::rows_t;

// Joins a sized_source of the given width to a delta processor. The delta argument is spliced in
// unquoted, so it must be a whole JSON object, "{}" for the defaults.
std::string delta_config(int columns, const std::string& delta) {
  return R"({"version": "v.1.0.0", "p": {"src": {"type": "sized_source"}, "delta": {"type": "delta"}},
      "processors": {"src": {"columns": )" + std::to_string(columns) + R"(}, "delta": )" + delta + "}}";
}

// Half-open range: row i holds i * i for from <= i < to, so successive calls can share a bound
// without repeating a row.
rows_t squares_from_to(int from, int to) {
  rows_t rows;
  for (int i = from; i < to; ++i) rows.push_back({static_cast<float>(i * i)});
  return rows;
}

class DeltaProcTest : public test::FrontendPipelineTest {};

// One source message answers each pull, and pull_into appends, so rows grows from 7 to 8 to 13.
// The last message brings only rows 11 and 12 but releases five rows, 8 ... 12, because its end
// flag stops the wait for right context.
TEST_F(DeltaProcTest, RowsWaitForRightContextAndTheFinalMessageFlushes) {
  ASSERT_EQ(bind(delta_config(1, "{}")), 0);
  auto src = member<test::sized_source_t>("src");
  auto delta = member<delta_proc_t>("delta");
  EXPECT_EQ(delta->output_size(), 3);
  EXPECT_EQ(delta->describe(), "delta(3)");
  src->add(MSG_DATA, squares_from_to(0, 10));
  src->add(MSG_DATA, squares_from_to(10, 11));
  src->add(MSG_END, squares_from_to(11, 13));
  rows_t rows;
  EXPECT_EQ(pull_into(rows)->flags, MSG_DATA);
  ASSERT_EQ(rows.size(), 7u);  // rows 0 ... 6
  // Earlier minus later, clamped on the left: d1(0) = x0 - x2, d1(-1) = x0 - x1.
  EXPECT_EQ(rows[0], (std::vector<float>{0, 0 - 4, (0 - 4) - (0 - 1)}));
  EXPECT_EQ(rows[6], (std::vector<float>{36, 16 - 64, (16 - 64) - (9 - 49)}));
  EXPECT_EQ(pull_into(rows)->flags, MSG_DATA);
  ASSERT_EQ(rows.size(), 8u);  // the old row 7
  EXPECT_EQ(rows[7][0], 49.0f);
  EXPECT_EQ(pull_into(rows)->flags, MSG_END);
  // Comparing the whole run with the kernel also covers the rows clamped on the right, which the
  // hand-worked values above do not reach.
  EXPECT_EQ(rows, delta_computer_t::compute({.columns = 1}, squares_from_to(0, 13)));
}

TEST_F(DeltaProcTest, FourRowsThenOneEmitRowZeroThenRowOne) {
  ASSERT_EQ(bind(delta_config(1, "{}")), 0);
  auto src = member<test::sized_source_t>("src");
  src->add(MSG_DATA, squares_from_to(0, 4));
  src->add(MSG_DATA, squares_from_to(4, 5));
  rows_t rows;
  // Rows 1 ... 3 are just enough context for row 0. The second pull adds row 4, which completes
  // row 1.
  pull_into(rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], 0.0f);
  pull_into(rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], 1.0f);
}

TEST_F(DeltaProcTest, SettingsSizesAndRefusals) {
  // One difference order next to the two input columns gives 2 * (1 + 1) = 4 values a row.
  ASSERT_EQ(bind(delta_config(2, R"({"num": 1, "offset": 1})")), 0);
  EXPECT_EQ(member<delta_proc_t>("delta")->output_size(), 4);
  EXPECT_EQ(pipeline_->describe(), "sized_source:delta(4):");
  auto src = member<test::sized_source_t>("src");
  src->add(MSG_END, {{1, 10}, {2, 20}, {4, 40}});
  rows_t rows;
  pull_into(rows);
  // Both ends clamp. In the first column row 0 gives 1 - 2 = -1, row 1 gives 1 - 4 = -3, and row 2
  // takes itself as its later neighbour, 2 - 4 = -2.
  EXPECT_EQ(rows, (rows_t{{1, 10, -1, -10}, {2, 20, -3, -30}, {4, 40, -2, -20}}));
  // Without a source there are no columns.
  EXPECT_EQ(delta_proc_t(model_).output_size(), 0);
  // Outside its declared range the offset is refused by its path.
  for (const char* offset : {"0", "1025"}) {
    // The refusal arrives as an exception out of bind(), not as its return code, so getting past
    // the call is itself the failure. The two values lie one step outside either end of the range.
    try {
      bind(delta_config(2, std::string(R"({"offset": )") + offset + "}"));
      ADD_FAILURE() << offset << " accepted";
    } catch (const runtime_exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("\"processors/delta/offset\": \"") + offset +
                                           "\" is outside 1 .. 1024, what this processor can use");
    }
  }
}

TEST_F(DeltaProcTest, AfterTorchFeaturesStreamingEqualsTheKernelOnOnePass) {
  ASSERT_EQ(bind(R"({"version": "v.1.0.0", "rate": 16000,
      "p": {"mode": "STREAMER", "pcm": {"type": "pcm"}, "torch": {"type": "torch_feat"}, "delta": {"type": "delta"}},
      "processors": {"delta": {"num": 2, "offset": 3}}})"),
            0);
  // 40 feature columns times the signal itself and two difference orders. The delta processor
  // takes the 40 from its source, as the config does not state it.
  EXPECT_EQ(pipeline_->output_size(), 120);
  const std::vector<float> signal = test::test_signal();
  const rows_t expected = delta_computer_t::compute(
      {.columns = 40, .order = 2, .offset = 3}, torch_feat_computer_t(torch_feat_settings_t{}).compute(signal));
  for (unsigned seed : {0u, 3u}) {
    SCOPED_TRACE(seed);
    // A new task and a pipeline reset for each pass, so that neither samples nor context rows of
    // the last pass leak into this one.
    start();
    // Seed 0 pushes fixed chunks of 160 samples, seed 3 varied ones. Equality is exact: chunking
    // may change when a row comes out but not one bit of it. The pull that ends the input must
    // bring the rows still held for right context.
    EXPECT_EQ(stream(signal, test::chunk_sizes(signal.size(), seed == 0 ? 160 : 0, seed)), expected);
  }
}

}  // namespace
}  // namespace sonaro
