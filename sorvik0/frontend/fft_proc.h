#pragma once
// The legacy spectrum processor ("fft"): sample messages in, one row of
// FFT-size log power values per 10 ms frame out (every bin, the mirrored
// upper half included).
//
// Each message carries the rows of its own call: a stream is cut into the
// same rows whatever its chunks, and no row is handed out twice.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/proc.h"
#include "sorvik0/frontend/row_pool.h"
#include "sorvik0/frontend/spectral_frame.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct fft_settings_t {
  int rate = 16000;              // "rate", Hz
  float window_len = 0.025625f;  // "window_len", seconds
  int fft_size = 512;            // "fft_size": row length
  float band_low = 133.33334f;   // "freq_band": read, no effect
  float band_high = 6855.4976f;
  int stream_bsize = 4096;       // "stream_bsize": read, no effect
  int flags = 0;                 // "flags": read, no effect
};

class fft_proc_t : public proc_t {
 public:
  static constexpr float kFrameShift = 0.01f;

  explicit fft_proc_t(std::shared_ptr<model_t> model_);
  ~fft_proc_t() override;

  // Reads the settings; settings it cannot run (an FFT size that is not a
  // power of two, a window longer than the FFT) throw incorrect_use_exception.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  int reset() override;
  int input_size() override { return shift_; }
  int output_size() override { return settings_.fft_size; }
  float processed_time() override { return consumed_seconds_; }
  float frame_shift() override { return kFrameShift; }
  std::string describe() override { return "fft(" + std::to_string(output_size()) + ")"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

  const fft_settings_t& settings() const { return settings_; }

  // The row of a transform (fft_size interleaved complex values):
  // ln(re^2 + 1 + im^2) per bin, the sums in float, the logarithm in double.
  static void log_power_row(const float* spectrum, int fft_size, float* row);

 private:
  void compute_row(const float* samples, float* row);

  fft_settings_t settings_;
  int window_ = 0;
  int shift_ = 0;
  std::unique_ptr<spectral_frame_t> frame_;
  std::vector<float> pending_;
  float carry_ = 0.0f;
  float consumed_seconds_ = 0.0f;
  std::shared_ptr<feat_msg_t> out_;
  row_pool_t pool_;
};

SONARO_PROFILE_END
}  // namespace sonaro
