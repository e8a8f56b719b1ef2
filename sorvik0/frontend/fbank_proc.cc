#include "sorvik0/frontend/fbank_proc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/reused_msg.h"
#include "sonaro/frontend/feat_computer.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/frontend/frontend_spectral_keys.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Two periods of the lowest pitch fit the window: max(lower, trunc(2 / window_len)).
int fbank_pitch_floor(int lower, float window_len) {
  const double floor = std::trunc(2.0 / static_cast<double>(window_len));
  if (!(floor < static_cast<double>(INT_MAX))) return INT_MAX;
  return std::max(lower, static_cast<int>(floor));
}

}  // namespace

namespace {

// The framing keys as the current extractors declare them; "nflt", the
// values per row, 1 .. 513 (the filters and a voicing value); "gain" and
// "noise", read but of no effect, -10^6 .. 10^6.
constexpr numeric_setting_t kFbankSettings[] = {kSpectralRate,
                                                kSpectralWindow,
                                                kSpectralFftSize,
                                                kSpectralFilters,
                                                kWarpRange,
                                                kPitchRange,
                                                real_pair_setting("freq_range", kSpectralBand.low, kSpectralBand.high),
                                                int_setting("nflt", 1, 513),
                                                real_setting("gain", -1.0e6, 1.0e6),
                                                real_setting("noise", -1.0e6, 1.0e6)};

}  // namespace

fbank_proc_t::fbank_proc_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

numeric_settings_t fbank_proc_t::numeric_settings() const { return kFbankSettings; }

fbank_proc_t::~fbank_proc_t() = default;

bool fbank_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  fbank_settings_t s = settings_;
  gain_ = read_float_setting(*config, kFbankSettings, prefix + "gain", 0.0f);
  noise_ = read_float_setting(*config, kFbankSettings, prefix + "noise", 0.0f);
  s.row_size = read_int_setting(*config, kFbankSettings, prefix + "nflt", num_filters_);
  // The voicing setting of the previous init decides: it is read below.
  s.mel_filters = s.pitch_low > 0 ? s.row_size - 1 : s.row_size;
  warp_range_ = read_warp_range(*config, kFbankSettings, prefix + "rnd_vtln");
  s.rate = read_int_setting(*config, kFbankSettings, "rate", 16000);
  s.window_len = read_float_setting(*config, kFbankSettings, "window_len", 0.025625f);
  s.fft_size = read_int_setting(*config, kFbankSettings, "fft_size", 512);
  num_filters_ = read_int_setting(*config, kFbankSettings, "num_filters", num_filters_);
  const std::pair<float, float> band =
      read_float_pair_setting(*config, kFbankSettings, "freq_range", {s.band_low, s.band_high});
  s.band_low = band.first;
  s.band_high = band.second;
  const std::pair<int, int> pitch =
      read_int_pair_setting(*config, kFbankSettings, "pitch_range", {s.pitch_low, s.pitch_high});
  s.pitch_low = pitch.first > 0 ? fbank_pitch_floor(pitch.first, s.window_len) : pitch.first;
  s.pitch_high = pitch.second;
  mode_ = config->get_task_mode(names.pipeline_name + "/mode", 0);
  s.warp = warp_range_.first == 0.0f ? 1.0f : feat_warp_factor(warp_range_.first, warp_range_.second, std::rand());

  auto computer = std::make_unique<fbank_computer_t>(s);
  settings_ = s;
  computer_ = std::move(computer);
  reset();
  return true;
}

int fbank_proc_t::reset() {
  pending_.clear();
  rows_.clear();
  stored_ = 0;
  read_ = 0;
  carry_ = 0.0f;
  return 0;
}

void fbank_proc_t::frame_pending(std::size_t margin, bool whole_windows) {
  const std::size_t n = pending_.size();
  const std::size_t w = static_cast<std::size_t>(computer_->window());
  const std::size_t step = static_cast<std::size_t>(computer_->shift());
  const std::size_t row = static_cast<std::size_t>(settings_.row_size);
  std::size_t pos = 0;
  while (n - pos > margin && (!whole_windows || n - pos >= w)) {
    const int count = static_cast<int>(std::min(w, n - pos));
    rows_.resize((static_cast<std::size_t>(stored_) + 1) * row);
    carry_ = computer_->compute_frame(pending_.data() + pos, count, carry_, rows_.data() + stored_ * row);
    ++stored_;
    pos = std::min(n, pos + step);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

void fbank_proc_t::trim_rows() {
  if (mode_ <= 0 || stored_ <= kMaxStoredRows) return;
  const int drop = std::min(kTrimRows, read_);
  const auto row = static_cast<std::ptrdiff_t>(settings_.row_size);
  rows_.erase(rows_.begin(), rows_.begin() + drop * row);
  stored_ -= drop;
  read_ -= drop;
}

std::shared_ptr<msg_t> fbank_proc_t::process(std::shared_ptr<msg_t> msg) {
  const feat_msg_t& in = frontend_feat_input(msg, "fbank_proc_t");
  if (!computer_) throw incorrect_use_exception("fbank_proc_t::process(..) - processor is not initialised");
  for (const std::vector<float>& r : in.rows) pending_.insert(pending_.end(), r.begin(), r.end());
  // In FILE mode only the input's end zero-pads the last frames: a file's
  // blocks or a stream's pushes give the rows of the whole input at once.
  const bool streaming = mode_ > 0;
  frame_pending(streaming ? static_cast<std::size_t>(computer_->shift()) : 0, streaming || !(in.flags & MSG_END));

  std::shared_ptr<feat_msg_t>& out = reuse_msg(out_, in.flags);
  pool_.recycle(out->rows);
  out->flags = in.flags;
  out->start_frame = 0;
  // After a message that stops the pull (no more data for now, or the end)
  // nobody calls again until audio arrives, or ever: the rows still waiting
  // go with it, or they would come late or be lost.
  const int last = (in.flags & MSG_NO_DATA) != 0 ? stored_ : std::min(stored_, read_ + 1);
  const auto size = static_cast<std::size_t>(settings_.row_size);
  for (; read_ < last; ++read_) {
    out->rows.push_back(pool_.take(size));
    const float* r = rows_.data() + static_cast<std::size_t>(read_) * size;
    std::copy(r, r + size, out->rows.back().begin());
  }
  trim_rows();
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
