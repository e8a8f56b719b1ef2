/*
 * Converts feature messages between float and 16-bit rows, choosing the conversion from both the
 * configured mode and the type of the incoming message. init must set the mode first, or process
 * throws. A message already in the target form is passed on as the same object, not a copy.
 */
#include "sonaro/frontend/conv_proc.h"

#include <cstdint>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/nn/nn_half_float.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

uint32_t to_half(float v) { return float_to_half_value(v); }
// Stored patterns are signed shorts; the cast restores the unsigned pattern, so -16384 goes in as
// 49152 (0xC000).
float to_float(short h) { return half_to_float_value(static_cast<uint16_t>(h)); }


// "sat" is taken as any int and has no effect.
constexpr numeric_setting_t kConvSettings[] = {int_setting("sat", INT32_MIN, INT32_MAX)};

}  // namespace

conv_proc_t::~conv_proc_t() = default;

numeric_settings_t conv_proc_t::numeric_settings() const { return kConvSettings; }

bool conv_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  read_int_setting(*config, kConvSettings, prefix + "sat", 1);
  // A missing mode reads as empty text, which the parser refuses by throwing, so init doesn't
  // answer false here.
  mode_ = parse_conv_mode(config->get_string(prefix + "mode", ""));
  return true;
}

std::string conv_proc_t::describe() { return "conv(" + std::string(mode_ ? conv_mode_name(*mode_) : "") + ")"; }

std::shared_ptr<msg_t> conv_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (!mode_) throw incorrect_use_exception("conv_proc_t::proc(...) - processor is not initialised");
  if (auto* in = dynamic_cast<feat_msg_t*>(msg.get())) {
    if (*mode_ == conv_mode_t::to32) return msg;
    if (*mode_ == conv_mode_t::to16) {
      auto out = std::make_shared<feat16_msg_t>(in->flags);
      conv_rows_to_half(in->rows, out->rows, to_half);
      return out;
    }
    auto out = std::make_shared<feat_msg_t>(in->flags);
    conv_rows_round_to_half(in->rows, out->rows, to_half, to_float);
    return out;
  }
  if (auto* in = dynamic_cast<feat16_msg_t*>(msg.get())) {
    if (*mode_ == conv_mode_t::to16) return msg;
    // Serves both "32" and "16/32": 16-bit input is already in half precision, so it only needs
    // widening.
    auto out = std::make_shared<feat_msg_t>(in->flags);
    conv_rows_to_float(in->rows, out->rows, to_float);
    return out;
  }
  // A null message ends here too, since both casts then give null.
  throw incorrect_use_exception("conv_proc_t::proc(...) - can't convert message to feat_msg_t/feat16_msg_t");
}

SONARO_PROFILE_END
}  // namespace sonaro
