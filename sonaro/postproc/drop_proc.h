#pragma once
// Data augmentation ("drop"): with probability "aug" a feature message gets
// one random band of values zeroed in every row (frequency drop) and
// "tdrop_count" random runs of whole rows zeroed (time drop). Draws come
// from the C library's process-wide rand(), which this processor never seeds.
//
// Settings the processor cannot use are refused, naming the key: "aug" and
// "fdrop" outside 0..1, "tdrop_s" outside 0..3600 s, the root "rate"
// outside 1..192000 rows a second, "tdrop_count" below 0 or above the rows
// of an hour at the "rate". A message takes at most one time drop per row: the
// draws and the rows zeroed stay within the message's size.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class drop_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~drop_proc_t() override;

  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  std::string describe() override;
  // Changes the message's rows in place and returns it.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

  float aug = 0.0f;      // probability that a message is augmented, 0..1
  float fdrop = 0.0f;    // largest share of a row's values in the band, 0..1
  float tdrop_s = 0.0f;  // longest time drop, seconds
  int32_t tdrop_rows = 0;   // "rate" x tdrop_s: longest time drop in rows
  int32_t tdrop_count = 1;  // time drops per augmented message

 private:
  // The time drops of one message as row runs [start, end); kept between
  // messages so that a message of no more rows than before allocates nothing.
  std::vector<std::pair<size_t, size_t>> runs_;
};

SONARO_PROFILE_END
}  // namespace sonaro
