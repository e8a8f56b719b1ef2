#pragma once
// Mean and variance normalisation ("cms") over cms_computer_t; the column
// count is the source's output size at init.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/frontend/cms_computer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class cms_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~cms_proc_t() override;

  // Refused settings (see cms_settings_t::Validate) are logged and answer false.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  // Forgets the running estimate; the fixed vectors stay.
  int reset() override;
  std::string describe() override { return "cms(" + std::to_string(input_size()) + ")"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

  const cms_computer_t* computer() const { return cms_.get(); }

 private:
  std::unique_ptr<cms_computer_t> cms_;
  // Taken again once the consumer lets go; pulls without rows get their own
  // message, so the rows of the other keep their storage.
  std::shared_ptr<feat_msg_t> out_;
  std::shared_ptr<feat_msg_t> empty_out_;
};

SONARO_PROFILE_END
}  // namespace sonaro
