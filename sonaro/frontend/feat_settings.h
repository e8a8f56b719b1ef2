#pragma once
// Settings of the mel filter-bank / cepstral feature extractor ("feat").

#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum class feat_transform_t : int {
  dct2 = 0,  // cepstra ("dct2")
  none = 2,  // log filter-bank energies ("none")
};

struct feat_settings_t {
  int rate = 16000;              // sample rate, Hz, > 0
  float band_low = 133.33334f;   // lower filter-bank edge, Hz
  float band_high = 6855.4976f;  // upper filter-bank edge, Hz, <= rate / 2
  float frame_shift = 0.01f;     // seconds between frames; 1 <= frame_step() <= fft_size
  float window_len = 0.025625f;  // seconds per frame; 2 <= frame_length() <= fft_size
  int fft_size = 512;            // FFT points, a power of two; cost O(M log M) per frame
  int num_filters = 40;          // configured filter count
  float lifter = 0.0f;           // cepstral lifter length L, 0 = off
  int pitch_min = 0;             // voicing search floor, Hz, 0 = off (raised, see below)
  int pitch_max = 400;           // voicing search ceiling, Hz, > 0 when pitch_min > 0
  feat_transform_t transform = feat_transform_t::none;
  int flags = 0;                 // bit 0: log energy first; bit 1: voicing value last
  int cepstra = 13;              // cepstral coefficients (dct2), >= 1
  float warp_low = 0.0f;         // random warp range; off when warp_low is 0
  float warp_high = 0.0f;

  // First problem found, naming the field and its value; empty when usable.
  std::string Validate() const;
  std::string ToString() const;

  // trunc(float(rate) * window_len), the product in float.
  int frame_length() const;
  // trunc(float(rate) * frame_shift), the product in float.
  int frame_step() const;
  // Filters actually built: num_filters less one per flag bit 0 and bit 1.
  int used_filters() const;
  // pitch_min raised to trunc(2 / window_len) so two periods fit a window.
  int effective_pitch_min() const;
  // Values per row the computer writes.
  int row_size() const;
  // Values per row as the processor reports them (output_size).
  int output_size() const;
  // Whether the last row value is replaced by the voicing value.
  bool writes_voicing() const;
};

SONARO_PROFILE_END
}  // namespace sonaro
