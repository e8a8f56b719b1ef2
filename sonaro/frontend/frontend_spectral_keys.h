#pragma once
// The framing and filter-bank keys that both feature recipes read under
// their processor's prefix; each keeps its own defaults and the keys
// beyond these.

#include <string>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/frontend/frontend_pair_parse.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Their declarations, bounds of ours: "rate" 1 .. 192000 Hz; "window_len"
// and "frame_shift" 0 .. 1 s; "fft_size" 2 .. 65536 points (the legacy
// extractors' bound: a power of two besides); "num_filters" 0 .. 512 (the
// filter bank holds filters x fft_size / 2 weights).
inline constexpr numeric_setting_t kSpectralRate = int_setting("rate", 1, 192000);
inline constexpr numeric_setting_t kSpectralWindow = real_setting("window_len", 0.0, 1.0);
inline constexpr numeric_setting_t kSpectralShift = real_setting("frame_shift", 0.0, 1.0);
inline constexpr numeric_setting_t kSpectralFftSize = int_setting("fft_size", 2, 65536);
inline constexpr numeric_setting_t kSpectralFilters = int_setting("num_filters", 0, 512);

// "rate", "window_len", "frame_shift", "fft_size", "freq_band" ("[lo,hi]")
// and "num_filters"; a missing key keeps the value already in `s`. `table`
// is the reader's own, holding the declarations above.
template <class Settings>
void read_spectral_keys(const config_base_t& config, numeric_settings_t table, const std::string& prefix,
                        Settings& s) {
  s.rate = read_int_setting(config, table, prefix + "rate", s.rate);
  s.window_len = read_float_setting(config, table, prefix + "window_len", s.window_len);
  s.frame_shift = read_float_setting(config, table, prefix + "frame_shift", s.frame_shift);
  s.fft_size = read_int_setting(config, table, prefix + "fft_size", s.fft_size);
  std::pair<float, float> band{s.band_low, s.band_high};
  parse_float_pair(config.get_string(prefix + "freq_band", ""), band);
  s.band_low = band.first;
  s.band_high = band.second;
  s.num_filters = read_int_setting(config, table, prefix + "num_filters", s.num_filters);
}

SONARO_PROFILE_END
}  // namespace sonaro
