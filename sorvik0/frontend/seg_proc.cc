/*
 * Collects samples in pending_ and cuts finished speech segments out of them. process() appends
 * the new samples and calls scan(), which slides a window of voice decisions over whole frames,
 * opens a segment on enough voiced frames and closes it on enough unvoiced ones. The positions
 * scan() keeps are offsets into pending_, so whenever samples are removed from its front,
 * restart_scan() must follow. It also restarts the detector, and warm_up() then prepares the first
 * window again.
 */
#include "sorvik0/frontend/seg_proc.h"

#include <algorithm>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/nn/vad_nn_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// trunc((rate x seconds) / frame) in float; 0 when it is not a positive int.
int seg_window_frames(int rate, float seconds, int frame) {
  const float frames = static_cast<float>(rate) * seconds / static_cast<float>(frame);
  // Written as a negation so that NaN from 0 / 0 also ends here, as do the infinity of a zero
  // frame and a negative frame. With 16000 Hz, 0.8 s and 480 samples the quotient is 26.67, giving
  // 26 frames.
  if (!(frames >= 0.0f && frames < 2147483648.0f)) return 0;
  return static_cast<int>(frames);
}

// The detector's keys; "seg_size" and "tail" 0 .. 3600 s; the thresholds
// shares of a window (vad_nn_settings.h).
constexpr numeric_setting_t kSegSettings[] = {kGaussianVadRate,
                                              kGaussianVadFrame,
                                              kGaussianVadMode,
                                              real_setting("seg_size", kDurationRange.low, kDurationRange.high),
                                              real_setting("tail", kDurationRange.low, kDurationRange.high),
                                              kVadVoicedShare,
                                              kVadUnvoicedShare};

}  // namespace

numeric_settings_t seg_proc_t::numeric_settings() const { return kSegSettings; }

seg_proc_t::seg_proc_t(std::shared_ptr<model_t> model_) : gaussian_vad_base_t(std::move(model_)) {}

seg_proc_t::~seg_proc_t() = default;

bool seg_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  read_detector_keys(0.03f, 1);
  const auto seconds = [&](const char* key) { return read_float_setting(*config, kSegSettings, prefix + key, 0.8f); };
  seg_size_ = seg_window_frames(rate(), seconds("seg_size"), frame_length());
  tail_ = seg_window_frames(rate(), seconds("tail"), frame_length());
  voiced_th_ = read_float_setting(*config, kSegSettings, prefix + "voiced_th", 0.1f);
  unvoiced_th_ = read_float_setting(*config, kSegSettings, prefix + "unvoiced_th", 1.0f);
  SONARO_LOG(LOG_INFO) << "SEG(vad): samplerate/frame/mode: " << rate() << "/" << frame_length() << "/" << mode();
  SONARO_LOG(LOG_INFO) << "SEG(vad):   voiced win/threshold: " << seg_size_ << "/" << voiced_th_;
  SONARO_LOG(LOG_INFO) << "SEG(vad): unvoiced win/threshold: " << seg_size_ << "/" << unvoiced_th_;
  if (mode() < -1 || mode() > 3) {
    throw incorrect_use_exception("seg_proc_t()::VAD: mode must be -1..3 but received: " + std::to_string(mode()));
  }
  // Mode -1 never classifies anything, so the rate, frame and window need not be usable then.
  if (mode() >= 0) {
    check_rate_and_frame("seg_proc_t");
    if (seg_size_ < 1 || tail_ < 1) {
      throw incorrect_use_exception("seg_proc_t()::VAD: seg_size and tail must hold a frame but give " +
                                    std::to_string(seg_size_) + " and " + std::to_string(tail_) + " frames");
    }
  }
  create_detector();
  warm_decisions_.assign(static_cast<std::size_t>(std::max(seg_size_, 0)), 0);
  pending_.clear();
  restart_scan();
  return true;
}

int seg_proc_t::reset() {
  pending_.clear();
  // Gives the buffer's memory back as well, since clear() alone keeps the capacity.
  pending_.shrink_to_fit();
  restart_scan();
  return 0;
}

void seg_proc_t::restart_scan() {
  next_ = 0;
  window_.clear();
  window_sum_ = 0;
  scanned_ = 0;
  in_speech_ = false;
  segment_start_ = 0;
  segment_end_ = 0;
  warmed_ = false;
  reconfigure_detector();
}

// A fresh detector calls the first 0.1-0.2 s of a faint noise floor voice,
// so the window's own decisions come from a detector that has heard it
// once. The detector adapts as it listens: restarted, it hears the window
// once more, and every later decision is that of one pass over the audio.
// Nothing is delayed: the scan decides nothing before it holds a window.
bool seg_proc_t::warm_up() {
  const std::size_t f = static_cast<std::size_t>(frame_length());
  const std::size_t frames = warm_decisions_.size();
  // Returns before the detector hears anything, so the attempt can be repeated when more samples
  // come. With 26 frames of 480 samples it waits for 12480.
  if (pending_.size() - next_ < frames * f) return false;
  const float* window = pending_.data() + next_;
  // These decisions are dropped; the pass only lets the detector adapt to the window.
  for (std::size_t k = 0; k < frames; ++k) decide(window + k * f);
  for (std::size_t k = 0; k < frames; ++k) warm_decisions_[k] = decide(window + k * f);
  reconfigure_detector();
  // Brings the restarted detector to the state it has after hearing the window once, ready for the
  // first frame behind it.
  for (std::size_t k = 0; k < frames; ++k) decide(window + k * f);
  warmed_ = true;
  return true;
}

bool seg_proc_t::scan() {
  const std::size_t f = static_cast<std::size_t>(frame_length());
  const auto size = static_cast<std::size_t>(seg_size_);
  if (!warmed_ && !warm_up()) return false;
  while (pending_.size() - next_ >= f) {
    const std::size_t frame_start = next_;
    next_ += f;
    // The first window's decisions are read from the stored ones. Calling decide() for them would
    // make the detector hear those frames a second time.
    const int d = scanned_ < warm_decisions_.size() ? warm_decisions_[scanned_] : decide(pending_.data() + frame_start);
    window_.push_back(d);
    window_sum_ += d;
    while (window_.size() > size) {
      window_sum_ -= window_.front();
      window_.pop_front();
    }
    ++scanned_;
    if (window_.size() != size) continue;
    // With the default thresholds and 26 frames, 3 voiced frames open a segment (3 / 26 = 0.115, 2
    // / 26 = 0.077), and it closes only when all 26 are unvoiced.
    const float share = static_cast<float>(window_sum_) / static_cast<float>(seg_size_);
    if (in_speech_) {
      if (static_cast<float>(1.0 - static_cast<double>(share)) >= unvoiced_th_) {
        segment_end_ = next_;
        return true;
      }
    } else if (share >= voiced_th_) {
      // Reaches back over at most the frames scanned, so the subtraction cannot go below 0. With
      // tail_ 26 and 480-sample frames, opening at frame 40 gives 19200 - 12480 = 6720.
      const std::size_t history = std::min(scanned_, static_cast<std::size_t>(tail_));
      segment_start_ = next_ - history * f;
      in_speech_ = true;
    }
  }
  return false;
}

std::shared_ptr<msg_t> seg_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (mode() == -1) return msg;
  const auto* in = dynamic_cast<const feat_msg_t*>(msg.get());
  if (!in) throw incorrect_use_exception("seg_proc_t::proc(...) - error");
  // Only the first row of a message is taken as samples.
  if (!in->rows.empty()) pending_.insert(pending_.end(), in->rows.front().begin(), in->rows.front().end());

  auto out = std::make_shared<feat_msg_t>(in->flags);
  std::vector<float> collection;
  if (scan()) {
    const auto begin = pending_.begin();
    collection.assign(begin + static_cast<std::ptrdiff_t>(segment_start_),
                      begin + static_cast<std::ptrdiff_t>(segment_end_));
    // Also drops the samples before segment_start_, which belong to no segment. Those behind the
    // end stay pending and are scanned by the next call, even if they already hold another
    // segment.
    pending_.erase(begin, begin + static_cast<std::ptrdiff_t>(segment_end_));
    restart_scan();
  } else if (in->flags == MSG_FINAL || in->flags == MSG_NO_DATA) {
    collection.swap(pending_);
    restart_scan();
  }
  // The output has one row in every case, empty when no segment ended and nothing was flushed.
  out->rows.push_back(std::move(collection));
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
