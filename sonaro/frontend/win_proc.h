#pragma once
// Stacks consecutive rows into one wide row ("win") over win_computer_t; the
// column count is the source's output size at init.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/frontend/win_computer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class win_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~win_proc_t() override;

  // Refused settings (see win_settings_t::Validate) are logged and answer false.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  int reset() override;
  int output_size() override { return proc_t::output_size() * window_; }
  // One output row every `step` source rows.
  float frame_shift() override { return parent ? parent->frame_shift() * static_cast<float>(step_) : -1.0f; }
  std::string describe() override { return "win(" + std::to_string(output_size()) + ")"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

 private:
  int window_ = 1;
  int step_ = 1;
  std::unique_ptr<win_computer_t> win_;
};

SONARO_PROFILE_END
}  // namespace sonaro
