/*
 * Holds the detector handling that the voice activity processors build on. A derived init() calls
 * read_detector_keys(), then check_rate_and_frame(), then create_detector(), which also sizes the
 * 16-bit buffer. After that decide() converts one frame into that buffer and passes it to
 * classify().
 */
#include "sorvik0/frontend/gaussian_vad_base.h"

#include <cmath>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sorvik0/frontend/spectral_frame.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::int16_t gaussian_vad_sample(float x) {
  // NaN fails both comparisons below and would reach the integer cast, where its result is
  // undefined.
  if (std::isnan(x)) return 0;
  if (x >= 32767.0f) return 32767;
  if (x <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(x));
}

gaussian_vad_base_t::~gaussian_vad_base_t() = default;

numeric_settings_t gaussian_vad_base_t::numeric_settings() const { return kGaussianVadSettings; }

void gaussian_vad_base_t::read_detector_keys(float frame_seconds, int default_mode) {
  const std::shared_ptr<config_base_t> config = model->get_config();
  // The call is virtual, so a derived processor's own table is the one used here.
  const numeric_settings_t table = numeric_settings();
  rate_ = read_int_setting(*config, table, "feat/rate", 8000);
  const float seconds = read_float_setting(*config, table, prefix + "frame", frame_seconds);
  // At 8000 Hz, 0.03 s gives 240 samples.
  frame_ = legacy_frame_samples(rate_, seconds);
  mode_ = read_int_setting(*config, table, prefix + "mode", default_mode);
}

void gaussian_vad_base_t::check_rate_and_frame(const std::string& who) const {
  if (!fvad_rate_supported(rate_)) {
    throw incorrect_use_exception(who + "()::VAD: samplerate must be 8000, 16000, 32000 or 48000 but received: " +
                                  std::to_string(rate_));
  }
  // A length that does not fit an int arrives as -1, which the cast would turn into a huge size.
  // At 16000 Hz, 0.02 s (320 samples) passes and 0.025 s (400) is refused.
  if (frame_ < 0 || !fvad_frame_supported(rate_, static_cast<std::size_t>(frame_))) {
    throw incorrect_use_exception(who + "()::VAD: frame must be 10, 20 or 30 ms but received " +
                                  std::to_string(frame_) + " samples at " + std::to_string(rate_) + " Hz");
  }
}

void gaussian_vad_base_t::create_detector() {
  detector_.reset();
  detector_.reset(fvad_new());
  if (!detector_) throw runtime_exception("VAD: the voice activity detector cannot be created");
  // Sized once here so that decide() allocates nothing. The guard matters when a caller skipped
  // the frame check and frame_ is negative.
  pcm_.assign(frame_ > 0 ? static_cast<std::size_t>(frame_) : 0, 0);
  reconfigure_detector();
}

void gaussian_vad_base_t::reconfigure_detector() {
  if (!detector_) return;
  // The reset must come first, because it puts mode 0 and 8000 Hz back.
  fvad_reset(detector_.get());
  fvad_set_mode(detector_.get(), mode_);
  fvad_set_sample_rate(detector_.get(), rate_);
}

int gaussian_vad_base_t::classify(const std::int16_t* frame, std::size_t length) {
  if (!detector_) throw incorrect_use_exception("VAD: the processor is not initialised");
  return fvad_process(detector_.get(), frame, length);
}

int gaussian_vad_base_t::decide(const float* samples) {
  // Reads exactly pcm_.size() floats, so the caller must have a whole frame at samples.
  for (std::size_t i = 0; i < pcm_.size(); ++i) pcm_[i] = gaussian_vad_sample(samples[i]);
  return classify(pcm_.data(), pcm_.size());
}

SONARO_PROFILE_END
}  // namespace sonaro
