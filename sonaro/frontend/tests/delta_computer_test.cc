/*
 * Checks the streaming delta computer against rows worked out by hand on squared numbers and
 * against its own one-pass compute(). Each process() call takes a batch of rows and a final flag,
 * and replaces the contents of the output vector with the rows whose right context has arrived.
 * Rows still waiting stay buffered until later calls, the final flag or reset() deals with them.
 */
#include "sonaro/frontend/delta_computer.h"

#include <gtest/gtest.h>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

// Row i of a one-column signal holds i * i, so differences are easy to read.
rows_t squares(int n, int first = 0) {
  rows_t rows;
  for (int i = first; i < first + n; ++i) rows.push_back({static_cast<float>(i * i)});
  return rows;
}

TEST(DeltaComputer, StreamingTenRowsKeepsContext) {
  delta_computer_t delta({.columns = 1});
  rows_t out;
  delta.process(squares(10), false, out);
  ASSERT_EQ(out.size(), 7u);  // rows 0 ... 6: each has 3 rows of right context
  // The next row out is 7. It reaches back three rows, to row 4, so rows 0 ... 3 can be dropped,
  // and 3 is the index of row 7 among the rows kept.
  EXPECT_EQ(delta.buffered_rows(), 6);  // rows 4 ... 9
  EXPECT_EQ(delta.position(), 3);
  // Row 3: d1 = x[1] - x[5] = 1 - 25; d2 = d1(3) - (x[0] - x[4]) = -24 - (0 - 16).
  EXPECT_EQ(out[3], (std::vector<float>{9.0f, -24.0f, -8.0f}));
  // Row 0 is clamped on the left: d1 = x[0] - x[2], d2 = d1 - (x[0] - x[1]).
  EXPECT_EQ(out[0], (std::vector<float>{0.0f, -4.0f, -3.0f}));
  delta.process(squares(1, 10), false, out);
  // Row 10 completes the right context 8, 9, 10 of row 7 alone. The size is 1, not 8, because the
  // output is replaced and not appended to.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0], 49.0f);  // continues at row 7
}

TEST(DeltaComputer, FirstRowsWaitForRightContext) {
  delta_computer_t delta({.columns = 1});
  rows_t out;
  // Row 0 needs rows 1 ... 3 to its right and nothing to its left, where clamping fills in, so
  // four rows are the fewest that give output.
  delta.process(squares(4), false, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0], 0.0f);
  delta.process(squares(1, 4), false, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0], 1.0f);
}

TEST(DeltaComputer, ChunksEqualOneBatchPass) {
  const rows_t all = test::read_matrix("torch_feat_ref.f32m").as_rows();
  for (const delta_settings_t s : {delta_settings_t{.columns = 40}, delta_settings_t{.columns = 40, .order = 1, .offset = 1},
                                   delta_settings_t{.columns = 40, .order = 0}, delta_settings_t{.columns = 40, .offset = 3}}) {
    SCOPED_TRACE(s.ToString());
    const rows_t expected = delta_computer_t::compute(s, all);
    ASSERT_EQ(expected.size(), all.size());
    ASSERT_EQ(expected[0].size(), static_cast<std::size_t>(s.row_size()));
    delta_computer_t delta(s);
    for (unsigned seed : {1u, 2u, 3u}) {
      // The same object serves the three seeds, so rows left over from one run would shift the
      // next one.
      delta.reset();
      const auto sizes = test::chunk_sizes(all.size(), 0, seed, 6);
      rows_t got, out;
      std::size_t done = 0;
      for (std::size_t k = 0; k < sizes.size(); ++k) {
        rows_t message(all.begin() + done, all.begin() + done + sizes[k]);
        done += sizes[k];
        // The last chunk must carry the final flag: it releases the rows still short of right
        // context, without which got would end before expected.
        delta.process(message, k + 1 == sizes.size(), out);
        got.insert(got.end(), out.begin(), out.end());
      }
      EXPECT_EQ(got, expected) << "seed " << seed;
      EXPECT_EQ(delta.buffered_rows(), 0);
    }
  }
}

TEST(DeltaComputer, SizesAndRefusals) {
  EXPECT_EQ((delta_settings_t{.columns = 40}).output_size(), 120);
  EXPECT_EQ((delta_settings_t{.columns = 40, .order = 3}).output_size(), 160);
  // With order 3 the two sizes part: output_size() counts 40 * (3 + 1) = 160, while a row holds
  // 120 values.
  EXPECT_EQ((delta_settings_t{.columns = 40, .order = 3}).row_size(), 120);
  EXPECT_THROW(delta_computer_t({.columns = 1, .offset = 0}), incorrect_use_exception);
  EXPECT_THROW(delta_computer_t({.columns = 1, .order = -1}), incorrect_use_exception);
  delta_computer_t delta({.columns = 2});
  rows_t out;
  // The one-value row is refused before anything is stored, so the buffer stays empty after the
  // exception.
  EXPECT_THROW(delta.process({{1.0f}}, false, out), incorrect_use_exception);
  EXPECT_EQ(delta.buffered_rows(), 0);
}

}  // namespace
}  // namespace sonaro
