/*
 * Reads the feature settings from the model's configuration, builds a computer and a stream from
 * them, and turns sample messages into messages of feature rows. init must succeed before process,
 * which throws while there is no stream; reset keeps the stream and clears only its state. Samples
 * that are not yet consumed stay in the stream between process calls, so one message can yield no
 * rows and the next one several.
 */
#include "sonaro/frontend/feat_proc.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/frontend/feat_computer.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/frontend/frontend_spectral_keys.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// Bounds of ours beside the spectral ones: "lifter" 0 .. 10000 (a lifter
// length in coefficients), "ncep" 1 .. 512 (no more cepstra than filters),
// "flags" 0 .. 3 (two bits), "stream_bsize" 1 .. 2^24 samples; "gain" and
// "noise", read for their errors only, as scores.
constexpr numeric_setting_t kFeatSettings[] = {
    kSpectralRate,
    kSpectralWindow,
    kSpectralShift,
    kSpectralFftSize,
    kSpectralFilters,
    kSpectralBand,
    kWarpRange,
    kPitchRange,
    real_setting("lifter", 0.0, 10000.0),
    int_setting("ncep", 1, 512),
    int_setting("flags", 0, 3),
    int_setting("stream_bsize", 1, 1 << 24),
    real_setting("gain", kScoreRange.low, kScoreRange.high),
    real_setting("noise", kScoreRange.low, kScoreRange.high),
};

}  // namespace

numeric_settings_t feat_proc_t::numeric_settings() const { return kFeatSettings; }

feat_proc_t::feat_proc_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {
  // A new processor's transform is cepstral until a known text replaces it.
  settings_.transform = feat_transform_t::dct2;
}

feat_proc_t::~feat_proc_t() = default;

// Runs after the filter count, FFT size and cepstra are read, since the reported size comes from
// them. An unknown text is only logged: the transform keeps its earlier value and the reported
// size stays at num_filters.
void feat_proc_t::read_transform(const std::string& text) {
  output_size_ = settings_.num_filters;
  if (text == "none") {
    settings_.transform = feat_transform_t::none;
    output_size_ = settings_.output_size();
  } else if (text == "dct2") {
    settings_.transform = feat_transform_t::dct2;
    output_size_ = settings_.cepstra;
  } else {
    SONARO_LOG(LOG_ERROR) << "mfcc: type='" << text << "'";
  }
}

bool feat_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  feat_settings_t& s = settings_;
  // A missing key keeps what settings_ already holds, so a second init starts from the values of
  // the first, while ncep, flags and the warp range fall back to fixed defaults.
  read_spectral_keys(*config, kFeatSettings, prefix, s);
  s.lifter = read_float_setting(*config, kFeatSettings, prefix + "lifter", s.lifter);
  s.cepstra = read_int_setting(*config, kFeatSettings, prefix + "ncep", 13);
  const std::pair<float, float> warp = read_warp_range(*config, kFeatSettings, prefix + "rnd_vtln");
  s.warp_low = warp.first;
  s.warp_high = warp.second;
  read_int_setting(*config, kFeatSettings, "stream_bsize", 4096);  // read for its errors only

  const std::string transform = config->get_string(prefix + "transform", "none");
  if (config->has(prefix + "mfcc_en")) {
    // The flag is static, so the notice appears once however many processors carry the key; the
    // key's value is not read.
    static std::once_flag warned;
    std::call_once(warned, [] { SONARO_LOG(LOG_INFO) << "WARNING: feat: mfcc_en is deprecated, use flags instead"; });
  }
  s.flags = read_int_setting(*config, kFeatSettings, prefix + "flags", 0);
  read_transform(transform);

  const std::pair<int, int> pitch =
      read_int_pair_setting(*config, kFeatSettings, prefix + "pitch_range", {s.pitch_min, s.pitch_max});
  s.pitch_min = pitch.first;
  s.pitch_max = pitch.second;
  read_float_setting(*config, kFeatSettings, prefix + "gain", 0.0f);   // accepted, no effect
  read_float_setting(*config, kFeatSettings, prefix + "noise", 0.0f);  // accepted, no effect

  // Dropping the old stream before the check means a refused init leaves none, so process throws
  // instead of running on with earlier settings.
  stream_.reset();
  if (!frontend_settings_ok(s.Validate())) return false;
  // The warp factor is settled here, once per init, and not drawn again for each frame.
  auto computer = std::make_shared<const feat_computer_t>(s, feat_draw_warp_factor(s, std::rand));
  stream_ = std::make_unique<feat_stream_t>(std::move(computer));
  return true;
}

int feat_proc_t::reset() {
  // Before a successful init there is nothing to clear, and the answer is 0 all the same.
  if (stream_) stream_->reset();
  return 0;
}

std::shared_ptr<msg_t> feat_proc_t::process(std::shared_ptr<msg_t> msg) {
  const feat_msg_t& in = frontend_feat_input(msg, "feat_proc_t");
  if (!stream_) throw incorrect_use_exception("feat_proc_t::process(..) - processor is not initialised");
  // Input rows are plain chunks of samples joined in order, so a frame may span rows and messages.
  for (const std::vector<float>& row : in.rows) stream_->push(row);
  const int rows = stream_->pull();
  // MSG_NO_DATA follows this call's row count and the other input flags pass on unchanged. With a
  // frame length of 410, a first message of 400 samples gives no row and sets it; 10 more samples
  // give the first row and clear it.
  auto out = std::make_shared<feat_msg_t>(rows == 0 ? (in.flags | MSG_NO_DATA) : (in.flags & ~MSG_NO_DATA));
  out->rows.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    // The span views the stream's own buffer, which the next pull overwrites, so the message gets
    // a copy.
    const std::span<const float> r = stream_->row(i);
    out->rows.emplace_back(r.begin(), r.end());
  }
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
