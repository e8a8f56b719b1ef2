/*
 * Adds the noise of a noise_computer_t to a copy of each message, with the amplitude read in init.
 * The generator runs on from message to message until reset, so the noise does not depend on how
 * the values are split into messages.
 */
#include "sonaro/frontend/noise_proc.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// "range": the noise amplitude, 0 .. 32768 (a full-scale 16-bit sample); a
// larger one runs values out of the float range.
constexpr numeric_setting_t kNoiseSettings[] = {real_setting("range", 0.0, 32768.0)};

}  // namespace

numeric_settings_t noise_proc_t::numeric_settings() const { return kNoiseSettings; }

// A computer with amplitude 0 exists from the start, as reset and process use noise_ without a
// null check.
noise_proc_t::noise_proc_t(std::shared_ptr<model_t> model_)
    : proc_t(std::move(model_)), noise_(std::make_unique<noise_computer_t>(noise_settings_t{})) {}

noise_proc_t::~noise_proc_t() = default;

bool noise_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  noise_settings_t s;
  s.range = read_float_setting(*model->get_config(), kNoiseSettings, prefix + "range", s.range);
  if (!frontend_settings_ok(s.Validate())) return false;
  // Replaced only after the check. The new generator starts from its default seed; reset moves it
  // to kResetSeed.
  noise_ = std::make_unique<noise_computer_t>(s);
  return true;
}

int noise_proc_t::reset() {
  noise_->reset();
  return 0;
}

std::shared_ptr<msg_t> noise_proc_t::process(std::shared_ptr<msg_t> msg) {
  const feat_msg_t& in = frontend_feat_input(msg, "noise_proc_t");
  auto out = std::make_shared<feat_msg_t>(in.flags, in.rows);
  noise_->apply(out->rows);
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
