#pragma once
// Per-frame kernel of the torch-style log mel extractor (Slaney mel scale,
// centred frames over a reflection-padded, pre-emphasised signal in [-1, 1)),
// with its batch driver. torch_feat_stream_t is the streaming driver.
//
// Immutable after construction; working buffers live in a per-stream scratch.

#include <span>
#include <vector>

#include "sonaro/frontend/feat_mel_filter_bank.h"
#include "sonaro/frontend/torch_feat_mel_log.h"
#include "sonaro/frontend/torch_feat_real_fft.h"
#include "sonaro/frontend/torch_feat_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct torch_feat_frame_scratch_t {
  std::vector<float> frame;     // fft_size: windowed, zero-filled
  std::vector<float> spectrum;  // fft_size: the transform's work
  std::vector<float> power;     // fft_size / 2 (the filters never reach Nyquist)
};

class torch_feat_computer_t {
 public:
  static constexpr float kPreemphasis = 0.97f;
  static constexpr float kScale = 3.0517578e-05f;  // 1 / 32768: 16-bit range to [-1, 1)
  static constexpr double kGuard = 5.96e-8;        // added before the logarithm

  // Throws incorrect_use_exception with settings.Validate()'s text, or when
  // the processor cannot run isa.
  explicit torch_feat_computer_t(const torch_feat_settings_t& settings, torch_feat_isa_t isa = torch_feat_best_isa());

  const torch_feat_settings_t& settings() const { return settings_; }
  int frame_length() const { return frame_length_; }
  int frame_step() const { return frame_step_; }
  int fft_size() const { return settings_.fft_size; }
  int row_size() const { return settings_.num_filters; }
  const std::vector<float>& window() const { return window_; }
  const feat_mel_filter_bank_t& filter_bank() const { return bank_; }

  torch_feat_frame_scratch_t make_scratch() const;

  // One frame: `x` holds frame_length() samples, already scaled and
  // pre-emphasised; `row` receives row_size() values. No allocation.
  void compute_frame(const float* x, float* row, torch_feat_frame_scratch_t& scratch) const;

  // Batch driver: the whole signal (16-bit PCM range) as one final pass,
  // reflection-padded by fft_size / 2 at both ends. A signal of fft_size / 2
  // samples or fewer cannot be reflected and gives no rows. `consumed`
  // (optional) receives the padded length, which is what the stream's time
  // counts.
  std::vector<std::vector<float>> compute(std::span<const float> signal, std::size_t* consumed = nullptr) const;

 private:
  torch_feat_settings_t settings_;
  int frame_length_;
  int frame_step_;
  std::vector<float> window_;
  torch_feat_real_fft_t fft_;
  feat_mel_filter_bank_t bank_;
  torch_feat_mel_log_t mel_log_;
};

SONARO_PROFILE_END
}  // namespace sonaro
