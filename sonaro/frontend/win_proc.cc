/*
 * Fits win_computer_t into the processor chain: init reads the two settings, takes the column
 * count from the parent and builds the computer, and process runs the rows of each message through
 * it. Until init has succeeded there is no computer, so process throws and reset does nothing.
 */
#include "sonaro/frontend/win_proc.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// "win": rows stacked into one, 1 .. 1024 (an output row holds win times the
// source's values); "step": rows between output rows, 1 .. 1024.
constexpr numeric_setting_t kWinSettings[] = {int_setting("win", 1, 1024), int_setting("step", 1, 1024)};

}  // namespace

win_proc_t::~win_proc_t() = default;

numeric_settings_t win_proc_t::numeric_settings() const { return kWinSettings; }

bool win_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  win_settings_t s;
  s.window = read_int_setting(*config, kWinSettings, prefix + "win", s.window);
  s.step = read_int_setting(*config, kWinSettings, prefix + "step", s.step);
  s.columns = parent ? parent->output_size() : 0;
  window_ = s.window;
  step_ = s.step;
  // Dropping the old computer before the check means that a refused second init leaves none
  // behind, and process throws instead of running on with the earlier settings.
  win_.reset();
  if (!frontend_settings_ok(s.Validate())) return false;
  win_ = std::make_unique<win_computer_t>(s);
  return true;
}

int win_proc_t::reset() {
  if (win_) win_->reset();
  return 0;
}

std::shared_ptr<msg_t> win_proc_t::process(std::shared_ptr<msg_t> msg) {
  const feat_msg_t& in = frontend_feat_input(msg, "win_proc_t");
  if (!win_) throw incorrect_use_exception("win_proc_t::process(..) - processor is not initialised");
  // The flags pass through even when no output row is added.
  auto out = std::make_shared<feat_msg_t>(in.flags);
  win_->process(in.rows, out->rows);
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
