/*
 * Runs the streaming difference computer as a processing step. init reads the settings, takes the
 * row width from the source and builds the computer; process then passes each message's rows
 * through it, so init must succeed first.
 */
#include "sonaro/frontend/delta_proc.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// "num": difference blocks, orders past 2 as 2; "offset": rows between the
// two sides of a difference, 1 .. 1024 (the buffer holds twice as many).
constexpr numeric_setting_t kDeltaSettings[] = {int_setting("num", 0, 2147483647), int_setting("offset", 1, 1024)};

}  // namespace

delta_proc_t::~delta_proc_t() = default;

numeric_settings_t delta_proc_t::numeric_settings() const { return kDeltaSettings; }

bool delta_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  delta_settings_t s;
  s.order = read_int_setting(*config, kDeltaSettings, prefix + "num", s.order);
  s.offset = read_int_setting(*config, kDeltaSettings, prefix + "offset", s.offset);
  // Without a source the width is 0, which Validate accepts.
  s.columns = parent ? parent->output_size() : 0;
  order_ = s.order;
  // Dropping the old computer before the check means a refused init leaves none, so process throws
  // instead of running on earlier settings.
  delta_.reset();
  if (!frontend_settings_ok(s.Validate())) return false;
  delta_ = std::make_unique<delta_computer_t>(s);
  return true;
}

int delta_proc_t::reset() {
  if (delta_) delta_->reset();
  return 0;
}

std::shared_ptr<msg_t> delta_proc_t::process(std::shared_ptr<msg_t> msg) {
  const feat_msg_t& in = frontend_feat_input(msg, "delta_proc_t");
  if (!delta_) throw incorrect_use_exception("delta_proc_t::process(..) - processor is not initialised");
  auto out = std::make_shared<feat_msg_t>(in.flags);
  // An end message releases the rows still waiting for context; other messages may yield no rows.
  delta_->process(in.rows, (in.flags & MSG_END) != 0, out->rows);
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
