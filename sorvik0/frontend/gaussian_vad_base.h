#pragma once
// What the two Gaussian-model voice activity processors ("vad", "seg")
// share: their detector (the fvad_* shim), its settings and the 16-bit
// frames it classifies.
//
// A rate or frame length the detector cannot take is refused at init, so a
// detector never silently answers "invalid" for every frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sorvik0/frontend/fvad.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The detector's sample of a PCM-range float: truncated toward zero and
// clamped to the 16-bit range (a value beyond it would otherwise wrap to
// the opposite sign); NaN gives 0.
std::int16_t gaussian_vad_sample(float x);

// "rate" and "mode" any int, so that the detector's own refusals name what
// it supports; "frame" 0 .. 1 s.
inline constexpr numeric_setting_t kGaussianVadRate = int_setting("rate", INT32_MIN, INT32_MAX);
inline constexpr numeric_setting_t kGaussianVadFrame = real_setting("frame", 0.0, 1.0);
inline constexpr numeric_setting_t kGaussianVadMode = int_setting("mode", INT32_MIN, INT32_MAX);
inline constexpr numeric_setting_t kGaussianVadSettings[] = {kGaussianVadRate, kGaussianVadFrame, kGaussianVadMode};

class gaussian_vad_base_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~gaussian_vad_base_t() override;

  int rate() const { return rate_; }
  int frame_length() const { return frame_; }
  int mode() const { return mode_; }
  numeric_settings_t numeric_settings() const override;

 protected:
  // Reads "feat/rate", the prefixed "frame" and "mode" (default `mode`)
  // through numeric_settings(), which must hold kGaussianVadSettings.
  void read_detector_keys(float frame_seconds, int default_mode);
  // Throws incorrect_use_exception "<who>()::VAD: ..." for a rate or frame
  // length the detector does not support.
  void check_rate_and_frame(const std::string& who) const;
  // A new detector (the previous one released), configured.
  void create_detector();
  // fvad_reset, then the processor's mode and rate.
  virtual void reconfigure_detector();
  // The decision on one frame: 1 voice, 0 no voice, -1 invalid.
  virtual int classify(const std::int16_t* frame, std::size_t length);
  // `frame_length()` float samples converted and classified. No allocation.
  int decide(const float* samples);

 private:
  int rate_ = 8000;
  int frame_ = 240;
  int mode_ = 1;
  fvad_ptr_t detector_;
  std::vector<std::int16_t> pcm_;
};

SONARO_PROFILE_END
}  // namespace sonaro
