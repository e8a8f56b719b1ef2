#pragma once
// The framing and filter-bank keys that both feature recipes read under
// their processor's prefix; each keeps its own defaults and the keys
// beyond these.

#include <string>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Their declarations, bounds of ours: "rate" 1 .. 192000 Hz; "window_len"
// and "frame_shift" 0 .. 1 s; "fft_size" 2 .. 65536 points (the legacy
// extractors' bound: a power of two besides); "num_filters" 0 .. 512 (the
// filter bank holds filters x fft_size / 2 weights); each edge of
// "freq_band" 0 .. 96000 Hz (half the highest rate; the high edge is held to
// half the rate besides). "rnd_vtln", the warp factors drawn from, each
// 0.5 .. 2: a bound of ours, wider than any speaker's vocal tract differs,
// past which the warped band leaves the spectrum. "pitch_range", the voicing
// search's lowest and highest pitch, each 0 .. 96000 Hz as the band (a lower
// 0 turns voicing off; the search's lags are the rate over each).
inline constexpr numeric_setting_t kSpectralRate = int_setting("rate", 1, 192000);
inline constexpr numeric_setting_t kSpectralWindow = real_setting("window_len", 0.0, 1.0);
inline constexpr numeric_setting_t kSpectralShift = real_setting("frame_shift", 0.0, 1.0);
inline constexpr numeric_setting_t kSpectralFftSize = int_setting("fft_size", 2, 65536);
inline constexpr numeric_setting_t kSpectralFilters = int_setting("num_filters", 0, 512);
inline constexpr numeric_setting_t kSpectralBand = real_pair_setting("freq_band", 0.0, 96000.0);
inline constexpr numeric_setting_t kWarpRange = real_pair_setting("rnd_vtln", 0.5, 2.0);
inline constexpr numeric_setting_t kPitchRange = int_pair_setting("pitch_range", 0, 96000);

// The warp range at `path`, [0, 0] when absent; a low factor of 0 turns the
// warp off, whatever the high one says, so only a range in use is checked.
inline std::pair<float, float> read_warp_range(const config_base_t& config, numeric_settings_t table,
                                               const std::string& path) {
  return read_float_pair_setting_off_at(config, table, path, 0.0f);
}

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
  const std::pair<float, float> band =
      read_float_pair_setting(config, table, prefix + "freq_band", {s.band_low, s.band_high});
  s.band_low = band.first;
  s.band_high = band.second;
  s.num_filters = read_int_setting(config, table, prefix + "num_filters", s.num_filters);
}

SONARO_PROFILE_END
}  // namespace sonaro
