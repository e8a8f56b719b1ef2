#pragma once
// Per-frame kernel of the legacy filter-bank processor ("fbank", "mfcc"):
// log mel energies of a pre-emphasised, windowed frame, with an optional
// voicing value in the last column.
//
// Owns its working buffers: one per processor (not thread-safe).
// compute_frame() allocates nothing.

#include <string>
#include <vector>

#include "sonaro/frontend/feat_mel_filter_bank.h"
#include "sorvik0/frontend/spectral_frame.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct fbank_settings_t {
  int rate = 16000;              // Hz
  float window_len = 0.025625f;  // seconds
  int fft_size = 512;
  float band_low = 133.33334f;   // Hz
  float band_high = 6855.4976f;
  int row_size = 40;             // "nflt": values per row
  int mel_filters = 40;          // row_size or row_size - 1; the rest of the row is 0
  int pitch_low = 0;             // Hz, already raised to two periods per window; 0 = no voicing
  int pitch_high = 400;          // Hz
  float warp = 1.0f;             // vocal-tract warp factor

  // The first problem, naming the key and value; empty when usable.
  std::string problem() const;
  int window() const;  // W samples
  int shift() const;   // S samples (10 ms)
};

class fbank_computer_t {
 public:
  static constexpr float kFrameShift = 0.01f;

  // Throws incorrect_use_exception with settings.problem() when unusable.
  explicit fbank_computer_t(const fbank_settings_t& settings);

  const fbank_settings_t& settings() const { return settings_; }
  int window() const { return frame_.window(); }
  int shift() const { return shift_; }
  int row_size() const { return settings_.row_size; }
  const feat_mel_filter_bank_t& filter_bank() const { return bank_; }

  // One row from `count` samples (1 ... window(), zero-padded beyond) with
  // `carry` the raw sample before them; answers the carry of the frame that
  // starts shift() samples later.
  float compute_frame(const float* samples, int count, float carry, float* row);

 private:
  fbank_settings_t settings_;
  int shift_;
  spectral_frame_t frame_;
  feat_mel_filter_bank_t bank_;
  std::vector<float> power_;  // bins below fft_size / 2
};

SONARO_PROFILE_END
}  // namespace sonaro
