#pragma once
// Uniform additive noise ("noise") over noise_computer_t.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/frontend/noise_computer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class noise_proc_t : public proc_t {
 public:
  explicit noise_proc_t(std::shared_ptr<model_t> model_);
  ~noise_proc_t() override;

  bool init(std::string key_prefix, const rec_params_t& names) override;
  // Restarts the generator, so every task sees the same noise.
  int reset() override;
  std::string describe() override { return "noise(" + std::to_string(output_size()) + ")"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

 private:
  std::unique_ptr<noise_computer_t> noise_;
};

SONARO_PROFILE_END
}  // namespace sonaro
