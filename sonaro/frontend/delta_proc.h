#pragma once
// First- and second-order time differences ("delta") over delta_computer_t;
// the column count is the source's output size at init.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/frontend/delta_computer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class delta_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~delta_proc_t() override;

  // Refused settings (see delta_settings_t::Validate) are logged and answer false.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  int reset() override;
  // The source's output size times (order + 1); 0 without a source.
  int output_size() override { return parent ? parent->output_size() * (order_ + 1) : 0; }
  std::string describe() override { return "delta(" + std::to_string(output_size()) + ")"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

 private:
  int order_ = 2;
  std::unique_ptr<delta_computer_t> delta_;
};

SONARO_PROFILE_END
}  // namespace sonaro
