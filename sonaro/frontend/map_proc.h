#pragma once
// Picks and reorders columns ("map") over map_computer_t. The index list is
// the processor's own setting "<prefix>map" (for example "0-2,5"); without
// it, messages pass unchanged.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/frontend/map_computer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class map_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~map_proc_t() override;

  // A malformed index throws ("invalid stoi argument", "stoi argument out of
  // range"); an index outside the source's columns is logged and answers false.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  int output_size() override { return map_ ? map_->settings().output_size() : 0; }
  std::string describe() override { return "map(" + std::to_string(output_size()) + ")"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

 private:
  std::unique_ptr<map_computer_t> map_;
};

SONARO_PROFILE_END
}  // namespace sonaro
