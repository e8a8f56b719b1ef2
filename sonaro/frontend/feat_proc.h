#pragma once
// Mel filter-bank / cepstral feature extraction ("feat") over feat_stream_t:
// sample messages in, one feature row per frame out.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/frontend/feat_settings.h"
#include "sonaro/frontend/feat_stream.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class feat_proc_t : public proc_t {
 public:
  explicit feat_proc_t(std::shared_ptr<model_t> model_);
  ~feat_proc_t() override;

  // Refused settings (see feat_settings_t::Validate) are logged and answer false.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  int reset() override;
  int input_size() override { return settings_.frame_step(); }
  int output_size() override { return output_size_; }
  float processed_time() override { return stream_ ? stream_->processed_time() : 0.0f; }
  float frame_shift() override { return settings_.frame_shift; }
  std::string describe() override { return "feat(" + std::to_string(output_size_) + ")"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

  const feat_settings_t& settings() const { return settings_; }

 private:
  void read_transform(const std::string& text);

  feat_settings_t settings_;
  int output_size_ = -1;
  std::unique_ptr<feat_stream_t> stream_;
};

SONARO_PROFILE_END
}  // namespace sonaro
