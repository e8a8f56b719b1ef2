/*
 * Turns a sample stream into rows of log power values, one row per 10 ms step. process() appends
 * the incoming samples to pending_, and while a whole window is there compute_row() transforms it
 * and log_power_row() writes the row. Samples a later window still needs stay in pending_, and
 * carry_ links the pre-emphasis of one window to the next. init() must succeed before process();
 * reset() starts a new stream with the same settings.
 */
#include "sorvik0/frontend/fft_proc.h"

#include <cmath>
#include <algorithm>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/reused_msg.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/frontend/frontend_spectral_keys.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// The framing keys as every extractor declares them; "stream_bsize" and
// "flags", read for their errors only, as the current extractor has them.
constexpr numeric_setting_t kFftSettings[] = {kSpectralRate, kSpectralWindow, kSpectralFftSize, kSpectralBand,
                                           int_setting("stream_bsize", 1, 1 << 24),
                                           int_setting("flags", -2147483648.0, 2147483647)};

}  // namespace

fft_proc_t::fft_proc_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

numeric_settings_t fft_proc_t::numeric_settings() const { return kFftSettings; }

fft_proc_t::~fft_proc_t() = default;

bool fft_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  fft_settings_t s;
  s.rate = read_int_setting(*config, kFftSettings, prefix + "rate", s.rate);
  s.window_len = read_float_setting(*config, kFftSettings, prefix + "window_len", s.window_len);
  s.fft_size = read_int_setting(*config, kFftSettings, prefix + "fft_size", s.fft_size);
  const std::pair<float, float> band =
      read_float_pair_setting(*config, kFftSettings, prefix + "freq_band", {s.band_low, s.band_high});
  s.band_low = band.first;
  s.band_high = band.second;
  s.stream_bsize = read_int_setting(*config, kFftSettings, "stream_bsize", s.stream_bsize);
  s.flags = read_int_setting(*config, kFftSettings, prefix + "flags", s.flags);
  // Checked on the local copy before the members below change: spectral_frame_t needs a window of
  // 2 to fft_size samples, and a shift of 0 would keep the loop in process() from advancing.
  if (const std::string problem = legacy_framing_problem("fft", s.rate, s.window_len, s.fft_size); !problem.empty()) {
    throw incorrect_use_exception(problem);
  }
  settings_ = s;
  window_ = legacy_frame_samples(s.rate, s.window_len);
  shift_ = legacy_frame_samples(s.rate, kFrameShift);
  frame_ = std::make_unique<spectral_frame_t>(window_, s.fft_size);
  reset();
  return true;
}

int fft_proc_t::reset() {
  pending_.clear();
  carry_ = 0.0f;
  consumed_seconds_ = 0.0f;
  return 0;
}

void fft_proc_t::compute_row(const float* samples, float* row) {
  // The next window starts shift_ samples on, so the raw sample before it sits at index shift_ -
  // 1.
  carry_ = frame_->transform(samples, window_, carry_, shift_ - 1);
  log_power_row(frame_->spectrum(), settings_.fft_size, row);
}

void fft_proc_t::log_power_row(const float* c, int m, float* row) {
  // The added 1 makes a silent bin give ln(1) = 0 instead of minus infinity.
  row[0] = static_cast<float>(std::log(static_cast<double>(c[0] * c[0] + 1.0f)));
  for (int k = 1; k < m; ++k) {
    const float re = c[2 * k], im = c[2 * k + 1];
    // For 3 + 4i this is ln(9 + 1 + 16), about 3.26. Float sums depend on their order, so
    // regrouping the terms can change the last bits.
    row[k] = static_cast<float>(std::log(static_cast<double>(re * re + 1.0f + im * im)));
  }
}

std::shared_ptr<msg_t> fft_proc_t::process(std::shared_ptr<msg_t> msg) {
  const feat_msg_t& in = frontend_feat_input(msg, "fft_proc_t");
  if (!frame_) throw incorrect_use_exception("fft_proc_t::process(..) - processor is not initialised");
  for (const std::vector<float>& r : in.rows) pending_.insert(pending_.end(), r.begin(), r.end());

  std::shared_ptr<feat_msg_t>& out = reuse_msg(out_, in.flags);
  pool_.recycle(out->rows);
  out->flags = in.flags;
  out->start_frame = 0;
  const std::size_t n = pending_.size();
  const std::size_t w = static_cast<std::size_t>(window_);
  std::size_t pos = 0;
  while (n - pos >= w) {
    out->rows.push_back(pool_.take(static_cast<std::size_t>(settings_.fft_size)));
    compute_row(pending_.data() + pos, out->rows.back().data());
    // At 16000 Hz the default window is 410 samples and the shift 160, so 1000 pending samples
    // give rows at 0, 160, 320 and 480 and leave 360 samples. The min keeps pos inside the buffer,
    // so n - pos cannot wrap.
    pos = std::min(n, pos + static_cast<std::size_t>(shift_));
  }
  consumed_seconds_ = static_cast<float>(consumed_seconds_ + static_cast<double>(pos) / settings_.rate);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
