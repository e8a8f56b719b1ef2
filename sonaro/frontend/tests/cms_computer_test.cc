/*
 * Checks cms_computer_t on rows small enough to work out by hand, and on a stored feature matrix
 * cut into messages. process normalises rows in place, so the tests compare the same variable
 * after the call. The running mean lives on between calls until reset, while local statistics
 * start afresh with each message.
 */
#include "sonaro/frontend/cms_computer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

// A row enters the mean before the mean is subtracted from it: 2 - 1 = 1, then 2 - 1.5 = 0.5. The
// first result returns after reset, so the mean is back at 0.
TEST(CmsComputer, RunningMeanWithForgettingFactorHalf) {
  cms_computer_t cms({.columns = 1, .ff = 0.5f});
  rows_t rows{{2.0f}};
  cms.process(rows);
  EXPECT_EQ(rows[0][0], 1.0f);  // m = 0.5 * 2 + 0.5 * 0
  rows = {{2.0f}};
  cms.process(rows);
  EXPECT_EQ(rows[0][0], 0.5f);  // m = 0.5 * 2 + 0.5 * 1
  cms.reset();
  rows = {{2.0f}};
  cms.process(rows);
  EXPECT_EQ(rows[0][0], 1.0f);
}

TEST(CmsComputer, FixedMeanAndInverseDeviation) {
  cms_computer_t cms({.columns = 3, .cmn_init = {1.0f, 2.0f}, .var_init = {4.0f, 16.0f, 0.25f}});
  EXPECT_EQ(cms.mean(), (std::vector<float>{1.0f, 2.0f, 0.0f}));  // short mean lists are padded with 0
  EXPECT_EQ(cms.inverse_deviation(), (std::vector<float>{0.5f, 0.25f, 2.0f}));
  // (3 - 1) * 0.5 = 1, (6 - 2) * 0.25 = 1 and (1 - 0) * 2 = 2. An empty row is let through, not
  // refused as short.
  rows_t rows{{3.0f, 6.0f, 1.0f}, {}};
  cms.process(rows);
  EXPECT_EQ(rows, (rows_t{{1.0f, 1.0f, 2.0f}, {}}));
}

// Columns past a short variance list would be multiplied by 0.
TEST(CmsComputer, RefusesAShortVarianceList) {
  const cms_settings_t s{.columns = 3, .var_init = {4.0f}};
  EXPECT_NE(s.Validate().find("var_init"), std::string::npos);
  EXPECT_THROW(cms_computer_t{s}, incorrect_use_exception);
  // With the pitch column excluded, two variances cover the normalised columns.
  EXPECT_EQ((cms_settings_t{.columns = 3, .pitch = true, .var_init = {4.0f, 4.0f}}).Validate(), "");
}

TEST(CmsComputer, PitchColumnIsLeftUntouched) {
  std::vector<float> row(41, 5.0f);
  row[40] = 123.0f;
  cms_computer_t cms({.columns = 41, .pitch = true, .cmn_init = std::vector<float>(41, 5.0f)});
  rows_t rows{row};
  cms.process(rows);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(rows[0][i], 0.0f);
  // The mean list holds 5 for this column too, so 123 instead of 118 shows that the column is
  // skipped.
  EXPECT_EQ(rows[0][40], 123.0f);
}

TEST(CmsComputer, LocalMeanAndVariancePerMessage) {
  cms_computer_t cms({.columns = 2, .cmn_loc = true, .var_loc = true});
  // The variance divides by the number of rows, not by one less: (9 + 1 + 1 + 9) / 4 = 5.
  rows_t rows{{1.0f, 10.0f}, {3.0f, 10.0f}, {5.0f, 13.0f}, {7.0f, 7.0f}};
  cms.process(rows);
  // Column 0: mean 4, variance 5; column 1: mean 10, variance 4.5.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_NEAR(rows[r][0], (1.0 + 2.0 * r - 4.0) / std::sqrt(5.0), 1e-6);
  }
  EXPECT_NEAR(rows[2][1], 3.0 / std::sqrt(4.5), 1e-6);
  rows = {{2.0f, 0.0f}, {4.0f, 2.0f}};
  cms.process(rows);  // statistics of this message only
  EXPECT_EQ(rows, (rows_t{{-1.0f, -1.0f}, {1.0f, 1.0f}}));
}

TEST(CmsComputer, MessageByMessageEqualsAllAtOnce) {
  const rows_t all = test::read_matrix("torch_feat_ref.f32m").as_rows();
  const cms_settings_t s{.columns = 40, .ff = 0.01f, .cmn_init = std::vector<float>(40, -8.0f),
                         .var_init = std::vector<float>(40, 9.0f)};
  // Two computers, because each carries its own running mean.
  cms_computer_t whole(s), parts(s);
  rows_t expected = all;
  whole.process(expected);
  rows_t got;
  for (std::size_t b = 0; b < all.size(); b += 7) {
    rows_t message(all.begin() + b, all.begin() + std::min(b + 7, all.size()));
    parts.process(message);
    got.insert(got.end(), message.begin(), message.end());
  }
  // The match is exact: cutting the rows into messages of 7 must not change even the last bit.
  EXPECT_EQ(got, expected);
}

TEST(CmsComputer, ShortRowIsRefusedBeforeAnythingChanges) {
  cms_computer_t cms({.columns = 3, .ff = 0.5f});
  rows_t rows{{1.0f, 2.0f, 3.0f}, {1.0f}};
  EXPECT_THROW(cms.process(rows), incorrect_use_exception);
  // The good row stands before the short one, so its old values show that lengths are checked
  // before any row is changed.
  EXPECT_EQ(rows[0], (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

}  // namespace
}  // namespace sonaro
