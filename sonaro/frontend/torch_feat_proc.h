#pragma once
// Torch-style log mel features ("torch_feat") over torch_feat_stream_t. The
// pipeline's task mode decides which passes are final: in "FILE" and
// "STREAMER" the one over the message that ends the input, none otherwise.
// So the rows of a file task or stream do not depend on how its audio was
// split into messages.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/frontend/torch_feat_settings.h"
#include "sonaro/frontend/torch_feat_stream.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class torch_feat_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~torch_feat_proc_t() override;

  // Refused settings (see torch_feat_settings_t::Validate) are logged and answer false.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  int reset() override;
  int input_size() override { return static_cast<int>(static_cast<float>(settings_.rate) * settings_.frame_shift); }
  int output_size() override { return settings_.num_filters; }
  float processed_time() override { return stream_ ? stream_->processed_time() : 0.0f; }
  float frame_shift() override { return settings_.frame_shift; }
  std::string describe() override { return "feat(" + std::to_string(settings_.num_filters) + ")"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  int mode() const { return mode_; }

 private:
  torch_feat_settings_t settings_;
  int mode_ = 0;
  std::unique_ptr<torch_feat_stream_t> stream_;
  // Taken again once the consumer lets go; pulls without rows get their own
  // message, so the rows of the other keep their storage.
  std::shared_ptr<feat_msg_t> out_;
  std::shared_ptr<feat_msg_t> empty_out_;
};

SONARO_PROFILE_END
}  // namespace sonaro
