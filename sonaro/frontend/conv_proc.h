#pragma once
// Precision conversion of feature rows ("conv") between float messages and
// half-precision (feat16_msg_t) messages.

#include <optional>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/frontend/conv_computer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class conv_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~conv_proc_t() override;

  // An absent or unknown "mode" throws incorrect_use_exception.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  std::string describe() override;
  numeric_settings_t numeric_settings() const override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

 private:
  std::optional<conv_mode_t> mode_;
};

SONARO_PROFILE_END
}  // namespace sonaro
