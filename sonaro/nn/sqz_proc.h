#pragma once
// The "sqz" processor: thins a stream of feature frames. It runs its network
// over each message, compares every frame's network output with the previous
// frame's, and passes on only the input frames that differ enough (and,
// with a neighbourhood of 3 or 5, the frames next to them). Each message is
// squeezed by itself: its first frame is always kept.

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class sqz_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~sqz_proc_t() override;

  // Throws incorrect_use_exception "sqz_proc_t: num_blk must be {0, 1,3,5}"
  // for any other "win"; the settings are then left as they were.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_model(const rec_params_t& names) override;
  numeric_settings_t numeric_settings() const override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  int reset() override;
  int input_size() override;  // -1 before binding
  std::string describe() override;
  // A new message with the input's flags and start_frame and the kept rows.
  // Throws incorrect_use_exception for a message that is not a feature
  // message, or that needs the network before one is bound; runtime_exception
  // when the network does not answer one row per input row, all of one width.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::string component_name;
  float sqz_th = 0.5f;
  int32_t num_blk = 5;
  std::shared_ptr<dnet_base_t> net;

 private:
  std::string net_component_name(const rec_params_t& names) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
