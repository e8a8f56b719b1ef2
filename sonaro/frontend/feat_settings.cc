/*
 * Derives the frame, filter and row sizes from the configured values and checks that they fit
 * together. The sizes are computed from the fields on each call, so they follow a changed field at
 * once. Validate stops at the first problem, and its order matters: the rate and FFT size are
 * checked before the frame length and step are held against them, and the filter count before the
 * transform and voicing rules that build on it.
 */
#include "sonaro/frontend/feat_settings.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// A power of two has a single bit set, so clearing the lowest one leaves 0: 512 & 511 is 0, but
// 400 & 399 is 384. Zero would pass that test too, hence n > 0.
bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

template <class T>
std::string problem(const char* field, T value, const std::string& why) {
  std::ostringstream s;
  s << "feat: " << field << " = " << value << ' ' << why;
  return s.str();
}

}  // namespace

int feat_settings_t::frame_length() const {
  // Truncation makes the float product matter: one landing just below a whole number gives a
  // sample less, so computing in double could change the frame size.
  return static_cast<int>(std::trunc(static_cast<float>(rate) * window_len));
}

int feat_settings_t::frame_step() const {
  return static_cast<int>(std::trunc(static_cast<float>(rate) * frame_shift));
}

// With 40 filters and flags 3 this gives 38; the two freed places hold the energy and voicing
// values.
int feat_settings_t::used_filters() const { return num_filters - (flags & 1) - ((flags >> 1) & 1); }

int feat_settings_t::effective_pitch_min() const {
  // Off must stay off: raising a floor of 0 would switch the search on.
  if (pitch_min <= 0) return pitch_min;
  // A window of 0.025625 s gives 2 / window_len = 78.04, so a floor of 50 Hz becomes 78 and one of
  // 100 Hz stays.
  return std::max(pitch_min, static_cast<int>(std::trunc(2.0 / static_cast<double>(window_len))));
}

int feat_settings_t::row_size() const {
  if (transform == feat_transform_t::dct2) return cepstra;
  // The flag bits added here cancel those used_filters() takes off, so the row stays num_filters
  // wide.
  return (flags & 1) + ((flags >> 1) & 1) + used_filters();
}

int feat_settings_t::output_size() const {
  if (transform == feat_transform_t::dct2) return cepstra;
  return num_filters == 0 ? fft_size / 4 : num_filters;
}

// Flags of 0 ask for voicing just as bit 1 does; flags of 1, energy alone, do not.
bool feat_settings_t::writes_voicing() const { return (flags == 0 || (flags & 2) != 0) && pitch_min > 0; }

std::string feat_settings_t::Validate() const {
  if (rate <= 0) return problem("rate", rate, "must be positive");
  if (!is_power_of_two(fft_size)) return problem("fft_size", fft_size, "must be a power of two");
  const int n = frame_length();
  if (n < 2 || n > fft_size) {
    return problem("window_len", window_len,
                   "gives " + std::to_string(n) + " samples per frame at rate " + std::to_string(rate) +
                       "; needs 2 to fft_size (" + std::to_string(fft_size) + ")");
  }
  const int h = frame_step();
  // A step of 0 would make feat_stream_t::pull divide by zero.
  if (h < 1 || h > fft_size) {
    return problem("frame_shift", frame_shift,
                   "gives a step of " + std::to_string(h) + " samples; needs 1 to fft_size (" +
                       std::to_string(fft_size) + ")");
  }
  if (band_high > static_cast<float>(rate) / 2.0f) {
    return problem("freq_band", band_high, "(high edge) exceeds half the rate " + std::to_string(rate));
  }
  // One filter with flags 3 would leave -1.
  if (used_filters() < 0) return problem("num_filters", num_filters, "leaves no filters for flags");
  if (transform != feat_transform_t::dct2 && transform != feat_transform_t::none) {
    return problem("transform", static_cast<int>(transform), "is neither dct2 (0) nor none (2)");
  }
  if (transform == feat_transform_t::dct2) {
    if (cepstra < 1) return problem("ncep", cepstra, "must be at least 1");
    if (used_filters() < 1) return problem("num_filters", num_filters, "leaves no filters for dct2");
  }
  if (pitch_min > 0 && pitch_max <= 0) return problem("pitch_range", pitch_max, "(maximum) must be positive");
  // Voicing overwrites the last value of a row, so the row needs at least one.
  if (writes_voicing() && row_size() < 1) return problem("num_filters", num_filters, "leaves no value for voicing");
  return {};
}

std::string feat_settings_t::ToString() const {
  std::ostringstream s;
  s << "feat_settings_t(rate=" << rate << ", freq_band=[" << band_low << ',' << band_high
    << "], frame_shift=" << frame_shift << ", window_len=" << window_len << ", fft_size=" << fft_size
    << ", num_filters=" << num_filters << ", lifter=" << lifter << ", pitch_range=[" << pitch_min << ','
    << pitch_max << "], transform=" << (transform == feat_transform_t::dct2 ? "dct2" : "none")
    << ", flags=" << flags << ", ncep=" << cepstra << ", rnd_vtln=[" << warp_low << ',' << warp_high << "])";
  return s.str();
}

SONARO_PROFILE_END
}  // namespace sonaro
