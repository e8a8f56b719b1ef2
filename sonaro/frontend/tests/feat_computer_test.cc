// Reference data: tools/frontend/make_feat_ref.py (window from torch; the
// recipe transcribed independently with numpy on the signal of
// tools/frontend/frontend_ref_common.py).
#include "sonaro/frontend/feat_computer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

// The sizes are asserted before the values are read, so a short result fails without indexing past
// its end. A failed ASSERT leaves only this helper, and the caller goes on to its next case.
void expect_rows_near(const std::vector<std::vector<float>>& rows, const test::matrix_t& ref, double tolerance) {
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(ref.rows));
  for (int r = 0; r < ref.rows; ++r) {
    ASSERT_EQ(rows[r].size(), static_cast<std::size_t>(ref.cols));
    for (int c = 0; c < ref.cols; ++c) {
      ASSERT_NEAR(rows[r][c], ref.row(r)[c], tolerance) << "row " << r << " column " << c;
    }
  }
}

TEST(FeatComputer, WindowMatchesTorchHamming) {
  const feat_computer_t computer{feat_settings_t{}};
  const test::matrix_t ref = test::read_matrix("feat_window_410.f32m");
  ASSERT_EQ(computer.window().size(), static_cast<std::size_t>(ref.cols));
  // Float steps just below 1 are about 6e-8, so this tolerance leaves room for a difference of one
  // step there.
  for (int i = 0; i < ref.cols; ++i) EXPECT_NEAR(computer.window()[i], ref.values[i], 1e-7) << i;
}

TEST(FeatComputer, RecipeMatchesIndependentTranscription) {
  const std::vector<float> signal = test::test_signal();
  // Every second sample of the signal, with no low-pass filter, serves as the 8 kHz input. The
  // reference rows depend on exactly these samples.
  std::vector<float> half_rate;
  for (std::size_t i = 0; i < signal.size(); i += 2) half_rate.push_back(signal[i]);
  feat_settings_t energy_voicing;
  energy_voicing.flags = 3;
  energy_voicing.pitch_min = 50;
  feat_settings_t voicing_only;
  // The flags keep their default, so this case differs from the default one only in its pitch
  // floor.
  voicing_only.pitch_min = 50;
  feat_settings_t dct2;
  dct2.transform = feat_transform_t::dct2;
  dct2.lifter = 22.0f;
  dct2.flags = 1;
  feat_settings_t warp_8k{.rate = 8000, .band_low = 60.0f, .band_high = 3800.0f, .fft_size = 256, .num_filters = 23};
  const struct {
    const char* name;
    feat_settings_t settings;
    float warp;
    // A reference, so the table holds no copy of the audio. Both vectors are declared before the
    // table and outlive it.
    const std::vector<float>& signal;
  } cases[] = {
      {"default", feat_settings_t{}, 1.0f, signal},
      {"energy_voicing", energy_voicing, 1.0f, signal},
      {"voicing_only", voicing_only, 1.0f, signal},
      {"dct2_lifter", dct2, 1.0f, signal},
      {"warp_8k", warp_8k, 0.9f, half_rate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The warp factor is an argument of the constructor and not drawn here, which keeps the
    // comparison with fixed reference rows repeatable.
    const feat_computer_t computer(c.settings, c.warp);
    // The reference takes its FFT in double; the values agree to about 1e-5.
    expect_rows_near(computer.compute(c.signal), test::read_matrix(std::string("feat_ref_") + c.name + ".f32m"), 5e-5);
  }
}

// The first row needs a whole 410-sample window and each further row 160 samples more: 569 samples
// fall one short of the second row, 570 give it. Consumed counts steps and not windows, so two
// rows consume 320 samples.
TEST(FeatComputer, DefaultsGiveFortyLogEnergiesPerTenMilliseconds) {
  const feat_settings_t s;
  EXPECT_EQ(s.frame_length(), 410);
  EXPECT_EQ(s.frame_step(), 160);
  EXPECT_EQ(s.output_size(), 40);
  EXPECT_EQ(s.row_size(), 40);
  const feat_computer_t computer(s);
  const struct { std::size_t samples; std::size_t rows; std::size_t consumed; } cases[] = {
      {400, 0, 0}, {410, 1, 160}, {569, 1, 160}, {570, 2, 320}};
  for (const auto& c : cases) {
    // Starts at a value no case expects, so the case without rows proves that compute() writes 0
    // and does not leave the variable alone.
    std::size_t consumed = 99;
    EXPECT_EQ(computer.compute(std::vector<float>(c.samples, 100.0f), &consumed).size(), c.rows) << c.samples;
    EXPECT_EQ(consumed, c.consumed) << c.samples;
  }
}

TEST(FeatComputer, FlagsReserveEnergyAndVoicingSlots) {
  // Each of the two flag bits takes one slot from the filters, and the row stays 40 wide: flags 3
  // leaves 38 filters plus two slots.
  const struct { int flags; int used; int row; } cases[] = {{0, 40, 40}, {1, 39, 40}, {2, 39, 40}, {3, 38, 40}};
  for (const auto& c : cases) {
    feat_settings_t s;
    s.flags = c.flags;
    EXPECT_EQ(s.used_filters(), c.used) << c.flags;
    EXPECT_EQ(s.row_size(), c.row) << c.flags;
    EXPECT_EQ(feat_computer_t(s).filter_bank().size(), c.used) << c.flags;
  }
}

TEST(FeatComputer, SilentFrameGivesZeros) {
  feat_settings_t s;
  s.flags = 3;
  s.pitch_min = 50;
  const auto rows = feat_computer_t(s).compute(std::vector<float>(410, 0.0f));
  ASSERT_EQ(rows.size(), 1u);
  // The logarithm of zero energy is not finite, so silence needs a fixed result: exactly 0 in each
  // slot, with both flag bits set and pitch search on.
  for (float v : rows[0]) EXPECT_EQ(v, 0.0f);
}

TEST(FeatComputer, PitchFloorRaisedToTwoPeriodsPerWindow) {
  feat_settings_t s;
  s.pitch_min = 50;
  // Two periods must fit the 410-sample window: 2 * 16000 / 410 = 78.05, cut to 78. A floor of 50
  // is raised to that, while 100 is above it and stays.
  EXPECT_EQ(s.effective_pitch_min(), 78);
  s.pitch_min = 100;
  EXPECT_EQ(s.effective_pitch_min(), 100);
  s.pitch_min = 0;
  // Zero is not raised like other low values: it means that no voicing is written.
  EXPECT_EQ(s.effective_pitch_min(), 0);
  EXPECT_FALSE(s.writes_voicing());
}

// c0 = sqrt(2/n) * sum of the log energies (not the orthonormal sqrt(1/n));
// the lifter leaves c0 and scales c1 by 1 + 11 sin(pi / 22).
TEST(FeatComputer, CepstraFromTheLogEnergies) {
  const std::vector<float> signal = test::test_signal();
  // 2000 samples give 1 + (2000 - 410) / 160 = 10 rows.
  const std::span<const float> part(signal.data() + 3000, 2000);
  feat_settings_t bank;
  bank.flags = 1;  // E then 39 log energies
  // Each variant is copied from the one before, so the three share one filter bank and differ only
  // in the step under test.
  feat_settings_t cep = bank;
  cep.transform = feat_transform_t::dct2;
  feat_settings_t liftered = cep;
  liftered.lifter = 22.0f;
  const auto fb = feat_computer_t(bank).compute(part);
  const auto c = feat_computer_t(cep).compute(part);
  const auto l = feat_computer_t(liftered).compute(part);
  ASSERT_EQ(fb.size(), c.size());
  for (std::size_t r = 0; r < fb.size(); ++r) {
    double sum = 0.0;
    // Starts at 1 because slot 0 of the filter-bank row is the energy, which does not enter the
    // cepstra.
    for (int k = 1; k <= 39; ++k) sum += fb[r][k];
    // The tolerance follows the size of the sum, since float rounding grows with the terms added.
    EXPECT_NEAR(c[r][0], std::sqrt(2.0 / 39) * sum, 1e-4 * std::fabs(sum));
    // The lifter's factor for index 0 is 1 + 11 sin(0) = 1, so exact equality holds; for index 1
    // it is about 2.57.
    EXPECT_EQ(l[r][0], c[r][0]);
    EXPECT_FLOAT_EQ(l[r][1], c[r][1] * static_cast<float>(1.0 + 11.0 * std::sin(std::numbers::pi / 22)));
  }
}

TEST(FeatComputer, WarpFactorOnAGridOf1024) {
  EXPECT_FLOAT_EQ(feat_warp_factor(0.8f, 1.2f, 512), 1.0f);
  // Only the remainder counts: 256 / 1024 is a quarter of the way from 0.8 to 1.2, which is 0.9. A
  // negative draw has a negative remainder and lands just below the low value.
  EXPECT_FLOAT_EQ(feat_warp_factor(0.8f, 1.2f, 1024 * 77 + 256), 0.9f);
  EXPECT_FLOAT_EQ(feat_warp_factor(0.8f, 1.2f, -3), 0.8f - 0.4f * 3.0f / 1024.0f);  // the sign is kept
}

// Counts the calls of counting_draw, whose fixed 256 stands a quarter of the way into the warp
// range. A test must zero it first.
int g_draws = 0;
int counting_draw() {
  ++g_draws;
  return 256;
}

TEST(FeatComputer, WarpIsDrawnOnlyWhenItsLowValueIsSet) {
  g_draws = 0;
  // A low value of 0 switches warping off: the factor is 1 whatever the high value, and the random
  // source is not touched, so its sequence does not move on.
  EXPECT_EQ(feat_draw_warp_factor(feat_settings_t{.warp_low = 0.0f, .warp_high = 1.2f}, counting_draw), 1.0f);
  EXPECT_EQ(g_draws, 0);
  EXPECT_FLOAT_EQ(feat_draw_warp_factor(feat_settings_t{.warp_low = 0.8f, .warp_high = 1.2f}, counting_draw), 0.9f);
  EXPECT_EQ(g_draws, 1);
}

TEST(FeatComputer, RefusesSettingsThatWouldOverrunOrDivideByZero) {
  const struct {
    const char* field;
    feat_settings_t s;
  } cases[] = {
      {"window_len", {.window_len = 0.04f}},  // 640 samples > 512
      {"window_len", {.rate = 48000, .band_high = 7000.0f}},  // 1230 samples > 512
      {"window_len", {.window_len = 0.0f}},
      {"fft_size", {.fft_size = 500}},
      {"frame_shift", {.frame_shift = 0.0f}},
      {"frame_shift", {.frame_shift = 0.04f}},  // 640-sample step > 512
      {"freq_band", {.band_high = 8500.0f}},
      {"rate", {.rate = 0}},
      {"pitch_range", {.pitch_min = 50, .pitch_max = 0}},
      {"num_filters", {.num_filters = 1, .flags = 3}},
      {"ncep", {.transform = feat_transform_t::dct2, .cepstra = 0}},
  };
  for (const auto& c : cases) {
    const std::string problem = c.s.Validate();
    // The message must name the offending setting, so that a case cannot pass because some other
    // check refused it.
    EXPECT_NE(problem.find(c.field), std::string::npos) << c.s.ToString() << " -> " << problem;
    try {
      feat_computer_t computer(c.s);
      ADD_FAILURE() << "accepted " << c.s.ToString();
    } catch (const incorrect_use_exception& e) {
      // The constructor refuses with the very text that Validate() returns, and an empty text
      // means that the settings are accepted.
      EXPECT_EQ(std::string(e.what()), problem);
    }
  }
  EXPECT_EQ(feat_settings_t{}.Validate(), "");
}

}  // namespace
}  // namespace sonaro
