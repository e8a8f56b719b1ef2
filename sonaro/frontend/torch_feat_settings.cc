/*
 * Converts the window and shift from seconds to whole samples, checks the settings and prints
 * them. Validate() goes through the same frame_length() and frame_step() that callers use, so it
 * judges the rounded sample counts and not the seconds. It stops at the first failure, and later
 * checks rely on earlier ones: the shift is compared with a frame length already known to fit the
 * FFT.
 */
#include "sonaro/frontend/torch_feat_settings.h"

#include <cmath>
#include <sstream>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

template <class T>
std::string problem(const char* field, T value, const std::string& why) {
  std::ostringstream s;
  s << "torch_feat: " << field << " = " << value << ' ' << why;
  return s.str();
}

}  // namespace

// With the defaults, 16000 * 0.025625 gives 410 samples; roundf takes halves away from zero.
int torch_feat_settings_t::frame_length() const {
  return static_cast<int>(std::roundf(static_cast<float>(rate) * window_len));
}

int torch_feat_settings_t::frame_step() const {
  return static_cast<int>(std::roundf(static_cast<float>(rate) * frame_shift));
}

std::string torch_feat_settings_t::Validate() const {
  if (rate <= 0) return problem("rate", rate, "must be positive");
  // The lower bound is needed because 0 would pass the mask test. 512 & 511 is 0, while 400 & 399
  // leaves 384.
  if (fft_size < 2 || (fft_size & (fft_size - 1)) != 0) {
    return problem("fft_size", fft_size, "must be a power of two");
  }
  const int n = frame_length();
  if (n < 2 || n > fft_size) {
    return problem("window_len", window_len,
                   "gives " + std::to_string(n) + " samples per frame at rate " + std::to_string(rate) +
                       "; needs 2 to fft_size (" + std::to_string(fft_size) + ")");
  }
  const int h = frame_step();
  if (h < 1 || h > n) {
    return problem("frame_shift", frame_shift,
                   "gives a step of " + std::to_string(h) + " samples; needs 1 to the frame length (" +
                       std::to_string(n) + "): steps longer than the window, which skip samples, are not supported");
  }
  // At rate 16000 the limit is 8000 Hz, and an edge equal to it passes.
  if (band_high > static_cast<float>(rate) / 2.0f) {
    return problem("freq_band", band_high, "(high edge) exceeds half the rate " + std::to_string(rate));
  }
  if (num_filters < 0) return problem("num_filters", num_filters, "must not be negative");
  return {};
}

std::string torch_feat_settings_t::ToString() const {
  std::ostringstream s;
  s << "torch_feat_settings_t(rate=" << rate << ", freq_band=[" << band_low << ',' << band_high
    << "], frame_shift=" << frame_shift << ", window_len=" << window_len << ", fft_size=" << fft_size
    << ", num_filters=" << num_filters << ")";
  return s.str();
}

SONARO_PROFILE_END
}  // namespace sonaro
