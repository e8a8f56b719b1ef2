#pragma once
// The legacy Gaussian-model segmentation processor ("seg"): cuts the sample
// stream into speech segments with a sliding window of frame decisions and
// hands out the samples of one finished segment per call.
//
// A segment starts at the first full window of seg_size decisions whose
// voiced share reaches the voiced threshold, with the last `tail` frames
// before it, and ends at the first frame after which the unvoiced share
// reaches the unvoiced threshold. Until then its samples stay pending. A
// message flagged exactly 4 or 8 with no finished segment flushes every
// pending sample.
//
// The scan keeps its place between calls: each call classifies only the
// frames that arrived since, with the decisions a fresh scan of the pending
// samples would give.
//
// The detector restarts with every scan from the start of the pending
// samples. The scan's first window of frames is decided by a detector that
// has heard it once, so its warm-up on a noise floor cannot open a segment;
// every later frame by a detector that has heard each frame before it once.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sorvik0/frontend/gaussian_vad_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class seg_proc_t : public gaussian_vad_base_t {
 public:
  explicit seg_proc_t(std::shared_ptr<model_t> model_);
  ~seg_proc_t() override;

  // Mode outside -1 ... 3, and (unless the mode is -1, which passes every
  // message on) a rate or frame length the detector does not support or a
  // window of no frame: incorrect_use_exception.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  int reset() override;
  std::string describe() override { return "seg()"; }
  numeric_settings_t numeric_settings() const override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  int window_frames() const { return seg_size_; }
  int tail_frames() const { return tail_; }
  float voiced_threshold() const { return voiced_th_; }
  float unvoiced_threshold() const { return unvoiced_th_; }
  std::size_t pending() const { return pending_.size(); }

 private:
  // Scans the frames that arrived; true when a segment ended (then
  // segment_end_ is set).
  bool scan();
  void restart_scan();
  // Decides the window's frames from next_ into warm_decisions_ and leaves
  // the detector as after one pass over them; false while they have not all
  // arrived.
  bool warm_up();

  int seg_size_ = 26;
  int tail_ = 26;
  float voiced_th_ = 0.1f;
  float unvoiced_th_ = 1.0f;
  std::vector<float> pending_;
  // Scan state over pending_: the next frame, the decision window and its
  // sum, the frames scanned, the open segment's first sample.
  std::size_t next_ = 0;
  std::deque<int> window_;
  int window_sum_ = 0;
  std::size_t scanned_ = 0;
  bool in_speech_ = false;
  std::size_t segment_start_ = 0;
  std::size_t segment_end_ = 0;
  bool warmed_ = false;
  std::vector<int> warm_decisions_;
};

SONARO_PROFILE_END
}  // namespace sonaro
