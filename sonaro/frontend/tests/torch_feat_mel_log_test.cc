// Reference data: tools/frontend/make_torch_mel_log_ref.py (torchaudio's Slaney
// filters in double on random power spectra, then log(x + 5.96e-8)).
#include "sonaro/frontend/torch_feat_mel_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_test_data.h"
#include "sonaro/frontend/torch_feat_computer.h"

namespace sonaro {
namespace {

TEST(TorchFeatMelLog, MatchesTorchaudioFilterBankAndLog) {
  const struct {
    const char* file;
    torch_feat_settings_t settings;
  } setups[] = {
      {"torch_mel_log_512.f32m", {}},
      {"torch_mel_log_256.f32m",
       {.rate = 8000, .band_low = 50.0f, .band_high = 3900.0f, .window_len = 0.032f, .fft_size = 256,
        .num_filters = 23}},
  };
  for (torch_feat_isa_t isa : torch_feat_runnable_isas()) {
    for (const auto& setup : setups) {
      const test::matrix_t ref = test::read_matrix(setup.file);
      const torch_feat_computer_t computer(setup.settings, isa);
      const torch_feat_mel_log_t mel(computer.filter_bank(), torch_feat_computer_t::kGuard, isa);
      ASSERT_EQ(ref.cols, setup.settings.fft_size / 2);
      ASSERT_EQ(mel.size(), setup.settings.num_filters);
      std::vector<float> row(static_cast<std::size_t>(mel.size()));
      for (int f = 0; 2 * f + 1 < ref.rows; ++f) {
        SCOPED_TRACE(std::string(torch_feat_isa_name(isa)) + " " + setup.file + " spectrum " + std::to_string(f));
        // Exactly the spectrum, so that a read past it shows under the address sanitizer.
        const std::vector<float> power(ref.row(2 * f), ref.row(2 * f) + ref.cols);
        mel.apply(power.data(), row.data());
        for (int k = 0; k < mel.size(); ++k) ASSERT_NEAR(row[k], ref.row(2 * f + 1)[k], 1e-5) << "filter " << k;
      }
    }
  }
}

// Silence must give the C library's log(guard) to the last bit on every build
// (the silent rows of a file are compared exactly), and an empty band the same.
// Non-finite input stays in the bands that hold it.
TEST(TorchFeatMelLog, SilenceEmptyBandsAndNonFiniteInput) {
  // Bins every 31.25 Hz; the fourth filter lies between two bins.
  const std::vector<feat_filter_edges_t> edges = {{100, 200, 300},    {200, 300, 400},   {300, 400, 500},
                                                  {1010, 1015, 1020}, {400, 900, 1400},  {900, 1400, 1900},
                                                  {1400, 1900, 2400}, {1900, 2400, 2900}, {2400, 2900, 3400}};
  const feat_mel_filter_bank_t bank(edges, 31.25f, 512);
  ASSERT_EQ(bank.filter(3).bin_count, 0);
  const float silent = static_cast<float>(std::log(torch_feat_computer_t::kGuard));
  for (torch_feat_isa_t isa : torch_feat_runnable_isas()) {
    SCOPED_TRACE(torch_feat_isa_name(isa));
    const torch_feat_mel_log_t mel(bank, torch_feat_computer_t::kGuard, isa);
    std::vector<float> power(256, 0.0f), row(9);
    mel.apply(power.data(), row.data());
    for (float v : row) EXPECT_EQ(v, silent);

    power.assign(256, 1.0f);
    power[10] = std::numeric_limits<float>::infinity();  // 312.5 Hz: filters 1 and 2, just past filter 0
    power[70] = std::numeric_limits<float>::quiet_NaN();  // 2187.5 Hz: filters 6 and 7
    mel.apply(power.data(), row.data());
    EXPECT_EQ(row[3], silent);
    for (int k : {0, 4, 5, 8}) EXPECT_TRUE(std::isfinite(row[k])) << k;
    for (int k : {1, 2}) EXPECT_EQ(row[k], std::numeric_limits<float>::infinity()) << k;
    for (int k : {6, 7}) EXPECT_TRUE(std::isnan(row[k])) << k;
  }
}

}  // namespace
}  // namespace sonaro
