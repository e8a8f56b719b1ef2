/*
 * Transforms interleaved complex data in place. bit_reverse first puts the points in the order the
 * butterflies need, then each stage merges pairs of blocks into blocks twice as long, with twiddle
 * factors stepped along by a float recurrence.
 */
#include "sonaro/frontend/feat_fft.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool is_power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Positions below are 1-based, as the recurrences are written for them:
// position k is data[k - 1].
void bit_reverse(float* data, std::size_t n, std::size_t points) {
  float* d = data;
  std::size_t j = 1;
  for (std::size_t i = 1; i < n; i += 2) {
    // Swaps each pair once, when the partner lies ahead. With 8 points, i = 3 meets j = 9, which
    // exchanges points 1 and 4 (binary 001 and 100).
    if (j > i) {
      std::swap(d[j - 1], d[i - 1]);
      std::swap(d[j], d[i]);
    }
    std::size_t m = points;
    // Adds one to j with the carry running from the top bit down.
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
}

}  // namespace

int fft_in_place(float* data, std::size_t values) {
  if (values < 2 || values % 2 != 0 || !is_power_of_two(values / 2)) {
    throw incorrect_use_exception("fft_in_place: " + std::to_string(values) +
                                  " values are not 2 x a power of two");
  }
  float* d = data;
  const std::size_t n = values;
  bit_reverse(data, n, n / 2);
  std::size_t s = 2;
  while (s < n) {
    const std::size_t step = s << 1;
    const float theta = static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(s));
    const float wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
    const float h = static_cast<float>(std::sin(static_cast<double>(theta / 2.0f)));
    // Equals cos(theta) - 1, taken from the half angle because for small angles cos(theta) rounds
    // to 1 in float and the difference would be lost.
    const float wpr = static_cast<float>(-2.0 * h * h);
    float wr = 1.0f;
    float wi = 0.0f;
    for (std::size_t m = 1; m < s; m += 2) {
      for (std::size_t i = m; i <= n; i += step) {
        const std::size_t j = i + s;
        const float tr = wr * d[j - 1] - wi * d[j];
        const float ti = wr * d[j] + wi * d[j - 1];
        // The far point is written first, while d[i - 1] and d[i] still hold their old values.
        d[j - 1] = d[i - 1] - tr;
        d[j] = d[i] - ti;
        d[i - 1] += tr;
        d[i] += ti;
      }
      const float old_wr = wr;
      wr = wr + (wr * wpr - wi * wpi);
      wi = wi + (wi * wpr + old_wr * wpi);
    }
    s = step;
  }
  return static_cast<int>(s);
}

int fft_in_place(std::vector<float>& data) { return fft_in_place(data.data(), data.size()); }

SONARO_PROFILE_END
}  // namespace sonaro
