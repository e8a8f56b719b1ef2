#pragma once
// Audio source: pushed float samples (buffer tasks) or a 16-bit PCM WAV file
// (file tasks, optionally cut by "#start#end" marks in seconds). Samples stay
// in the numeric range of 16-bit PCM. A file longer than the configured
// "size" (frames) is delivered whole, in messages of at most that many
// frames, the last one flagged as the end.

#include <cstdint>
#include <fstream>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class pcm_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~pcm_proc_t() override;

  bool init(std::string key_prefix, const rec_params_t& names) override;
  // A file task's marks go through string_to_float: a mark that is no
  // number throws its sonaro::runtime_exception.
  int start_task() override;
  int input_size() override { return 1; }
  int output_size() override { return frames_to_read_; }
  std::string describe() override { return "wav(file size)"; }
  numeric_settings_t numeric_settings() const override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

 private:
  int open_wav(const std::string& marked_path);
  std::shared_ptr<msg_t> deliver_file();
  std::shared_ptr<msg_t> deliver_buffer();

  static constexpr int kDefaultBlockFrames = 1048576;

  int max_frames_ = kDefaultBlockFrames;  // per message
  int rate_ = 0;                          // the root "rate" and "rate2": the
  int rate2_ = 0;                         // file rates accepted
  int bytes_per_frame_ = 2;
  int sample_rate_ = 0;
  std::string path_;
  int64_t frames_to_read_ = 0;  // of the whole task
  int64_t frames_left_ = 0;     // not yet delivered
  int64_t data_position_ = 0;
  std::ifstream file_;
  bool done_ = false;
  bool buffer_mode_ = false;
  std::shared_ptr<feat_msg_t> out_;  // the buffer message, reused once released
};

SONARO_PROFILE_END
}  // namespace sonaro
