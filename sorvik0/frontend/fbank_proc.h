#pragma once
// The legacy filter-bank processor ("fbank", "mfcc"): sample messages in,
// log mel filter-bank rows out, one row per call. Every frame the samples
// allow is computed at once; the rows wait and are handed out in order. A
// message that stops the pull (flag MSG_NO_DATA, so also the input's end)
// takes every waiting row: the recogniser pulls no more after it.
//
// A frame needs a whole window, so the input gives the same rows whatever
// its chunks: in the streaming task modes (above FILE) at least one frame
// shift of samples stays pending; in FILE mode the message that ends the
// input frames the rest, its last frames zero-padded. Stored rows are
// trimmed in the streaming modes, never a row that has not been handed out.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/proc.h"
#include "sorvik0/frontend/fbank_computer.h"
#include "sorvik0/frontend/row_pool.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class fbank_proc_t : public proc_t {
 public:
  // Rows stored beyond this are trimmed in the streaming modes, at most
  // kTrimRows handed-out rows at a time.
  static constexpr int kMaxStoredRows = 1000;
  static constexpr int kTrimRows = 500;
  static constexpr float kFrameShift = 0.01f;

  explicit fbank_proc_t(std::shared_ptr<model_t> model_);
  ~fbank_proc_t() override;

  // Reads the settings and draws the warp factor; settings it cannot run
  // throw incorrect_use_exception.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  int reset() override;
  int input_size() override { return computer_ ? computer_->shift() : 0; }
  int output_size() override { return settings_.row_size; }
  std::string describe() override { return "feat(" + std::to_string(output_size()) + ")"; }
  // The rows' own spacing: the sample source has no frame shift (-1), and
  // the decoder turns frame numbers into seconds with this.
  float frame_shift() override { return kFrameShift; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  const fbank_settings_t& settings() const { return settings_; }
  int task_mode() const { return mode_; }
  // Rows computed and still stored, and the index among them of the next
  // row to hand out.
  int stored_rows() const { return stored_; }
  int read_position() const { return read_; }

 private:
  void frame_pending(std::size_t margin, bool whole_windows);
  void trim_rows();

  fbank_settings_t settings_;
  int num_filters_ = 40;  // "num_filters": the default of "nflt" in a later init
  int mode_ = 0;
  float gain_ = 0.0f;   // read, no effect
  float noise_ = 0.0f;  // read, no effect
  std::pair<float, float> warp_range_{0.0f, 0.0f};
  std::unique_ptr<fbank_computer_t> computer_;
  std::vector<float> pending_;
  std::vector<float> rows_;  // stored_ rows of row_size values
  int stored_ = 0;
  int read_ = 0;
  float carry_ = 0.0f;
  std::shared_ptr<feat_msg_t> out_;
  row_pool_t pool_;
};

SONARO_PROFILE_END
}  // namespace sonaro
