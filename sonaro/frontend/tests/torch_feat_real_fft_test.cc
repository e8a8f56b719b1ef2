// Reference data: tools/frontend/make_real_fft_ref.py (numpy's rfft in double
// precision, |X[k]|^2 for k < M / 2).
#include "sonaro/frontend/torch_feat_real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

// Sizes from 128 on take the wide build's first pass, whose blocks depend on
// the size.
TEST(TorchFeatRealFft, MatchesNumpyPowerSpectrum) {
  for (torch_feat_isa_t isa : torch_feat_runnable_isas()) {
    for (int size : {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}) {
      const test::matrix_t ref = test::read_matrix("real_fft_" + std::to_string(size) + ".f32m");
      ASSERT_EQ(ref.cols, size);
      const torch_feat_real_fft_t fft(static_cast<std::size_t>(size), isa);
      std::vector<float> work(static_cast<std::size_t>(size)), power(static_cast<std::size_t>(size / 2));
      for (int f = 0; 2 * f + 1 < ref.rows; ++f) {
        SCOPED_TRACE(std::string(torch_feat_isa_name(isa)) + " size " + std::to_string(size) + " frame " +
                     std::to_string(f));
        fft.power(ref.row(2 * f), power.data(), work.data());
        const float* expected = ref.row(2 * f + 1);
        // Float rounding grows with the frame's energy, not with each bin's.
        const float peak = *std::max_element(expected, expected + size / 2);
        for (int k = 0; k < size / 2; ++k) ASSERT_NEAR(power[k], expected[k], 2e-6f * peak) << "bin " << k;
      }
    }
  }
}

TEST(TorchFeatRealFft, RefusesSizesItCannotSplit) {
  for (std::size_t size : {0u, 1u, 6u, 12u, 510u}) {
    EXPECT_THROW(torch_feat_real_fft_t{size}, incorrect_use_exception) << size;
  }
}

}  // namespace
}  // namespace sonaro
