#pragma once
// Settings of the torch-style log mel filter-bank extractor ("torch_feat").

#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct torch_feat_settings_t {
  int rate = 16000;              // sample rate, Hz, > 0
  float band_low = 133.33334f;   // lower filter-bank edge, Hz
  float band_high = 6855.4976f;  // upper filter-bank edge, Hz, <= rate / 2
  float frame_shift = 0.01f;     // seconds between frames; 1 <= frame_step() <= frame_length()
  float window_len = 0.025625f;  // seconds per frame; 2 <= frame_length() <= fft_size
  int fft_size = 512;            // FFT points, a power of two; cost O(M log M) per frame
  int num_filters = 40;          // filters = values per row, >= 0

  // First problem found, naming the field and its value; empty when usable.
  std::string Validate() const;
  std::string ToString() const;

  // roundf(float(rate) * window_len), the product in float.
  int frame_length() const;
  // roundf(float(rate) * frame_shift), the product in float.
  int frame_step() const;
};

SONARO_PROFILE_END
}  // namespace sonaro
