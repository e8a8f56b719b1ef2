#include "sonaro/frontend/delta_proc.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

delta_proc_t::~delta_proc_t() = default;

bool delta_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  delta_settings_t s;
  s.order = config->get_int(prefix + "num", s.order);
  s.offset = config->get_int(prefix + "offset", s.offset);
  s.columns = parent ? parent->output_size() : 0;
  order_ = s.order;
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
  delta_->process(in.rows, (in.flags & MSG_END) != 0, out->rows);
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
