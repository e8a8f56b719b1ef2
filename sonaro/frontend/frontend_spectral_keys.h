#pragma once
// The framing and filter-bank keys that both feature recipes read under
// their processor's prefix; each keeps its own defaults and the keys
// beyond these.

#include <string>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/frontend/frontend_pair_parse.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// "rate", "window_len", "frame_shift", "fft_size", "freq_band" ("[lo,hi]")
// and "num_filters"; a missing key keeps the value already in `s`.
template <class Settings>
void read_spectral_keys(const config_base_t& config, const std::string& prefix, Settings& s) {
  s.rate = config.get_int(prefix + "rate", s.rate);
  s.window_len = config.get_float(prefix + "window_len", s.window_len);
  s.frame_shift = config.get_float(prefix + "frame_shift", s.frame_shift);
  s.fft_size = config.get_int(prefix + "fft_size", s.fft_size);
  std::pair<float, float> band{s.band_low, s.band_high};
  parse_float_pair(config.get_string(prefix + "freq_band", ""), band);
  s.band_low = band.first;
  s.band_high = band.second;
  s.num_filters = config.get_int(prefix + "num_filters", s.num_filters);
}

SONARO_PROFILE_END
}  // namespace sonaro
