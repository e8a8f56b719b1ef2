#pragma once
// Per-frame kernel of the mel filter-bank / cepstral feature extractor, with
// its batch driver. feat_stream_t is the streaming driver over the same kernel.
//
// The tables are immutable after construction, so one computer may serve
// many streams on many threads; the working buffers live in a scratch record
// that each stream owns.

#include <span>
#include <vector>

#include "sonaro/frontend/feat_fft_plan.h"
#include "sonaro/frontend/feat_mel_filter_bank.h"
#include "sonaro/frontend/feat_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Per-stream working buffers of compute_frame, sized once by make_scratch().
struct feat_frame_scratch_t {
  std::vector<float> frame;     // fft_size: pre-emphasised, windowed, zero-filled
  std::vector<float> spectrum;  // 2 x fft_size: interleaved complex
  std::vector<float> power;     // fft_size
  std::vector<float> energies;  // used filters: log filter-bank energies
};

// The random warp factor: lo + (hi - lo) * float(r mod 1024) / 1024, with
// "mod" keeping the sign of r (one value of the caller's generator).
float feat_warp_factor(float warp_low, float warp_high, int r);
// The warp factor of one setup: 1 when settings.warp_low is 0 (without
// drawing), else feat_warp_factor over one value of `draw`.
float feat_draw_warp_factor(const feat_settings_t& settings, int (*draw)());

class feat_computer_t {
 public:
  static constexpr float kPreemphasis = 0.97f;

  // Throws incorrect_use_exception with settings.Validate()'s text when the
  // settings are unusable. `warp` is the vocal-tract warp factor (1 = none).
  explicit feat_computer_t(const feat_settings_t& settings, float warp = 1.0f);

  const feat_settings_t& settings() const { return settings_; }
  float warp_factor() const { return warp_; }
  int frame_length() const { return frame_length_; }
  int frame_step() const { return frame_step_; }
  int row_size() const { return row_size_; }
  const std::vector<float>& window() const { return window_; }
  const feat_mel_filter_bank_t& filter_bank() const { return bank_; }

  feat_frame_scratch_t make_scratch() const;

  // One frame: `samples` holds frame_length() raw samples, `previous` the raw
  // sample before them (0 at the start), `row` receives row_size() values.
  // No allocation; scratch must come from make_scratch().
  void compute_frame(const float* samples, float previous, float* row, feat_frame_scratch_t& scratch) const;

  // Batch driver: every frame of a whole signal, as one pass of the streaming
  // driver cuts them. `consumed` (optional) receives the samples used up;
  // the rest would wait for more input.
  std::vector<std::vector<float>> compute(std::span<const float> signal, std::size_t* consumed = nullptr) const;

 private:
  void build_filter_bank();
  void build_cepstral_tables();
  float voicing(const std::vector<float>& x) const;
  void write_row(const feat_frame_scratch_t& scratch, double energy, float* row) const;

  feat_settings_t settings_;
  float warp_;
  int frame_length_;
  int frame_step_;
  int used_filters_;
  int row_size_;
  int pitch_min_;
  std::vector<float> window_;
  feat_fft_plan_t fft_;
  feat_mel_filter_bank_t bank_;
  std::vector<float> cosines_;  // cepstra x used filters, row-major
  std::vector<float> lifter_;   // empty when the lifter is off
};

SONARO_PROFILE_END
}  // namespace sonaro
