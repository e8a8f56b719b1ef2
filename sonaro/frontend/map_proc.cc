/*
 * Builds a map_computer_t from the configured index list in init, then runs each feature message
 * through it. The computer exists only after an init that succeeded, so process throws before
 * that.
 */
#include "sonaro/frontend/map_proc.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

constexpr numeric_setting_t kMapSettings[] = {kMapIndex};

}  // namespace

map_proc_t::~map_proc_t() = default;

numeric_settings_t map_proc_t::numeric_settings() const { return kMapSettings; }

bool map_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  map_settings_t s;
  s.indices = parse_map_indices(prefix + "map", model->get_config()->get_string(prefix + "map", ""));
  // A source that reports no columns leaves the check to each row.
  const int columns = parent ? parent->output_size() : 0;
  s.columns = columns > 0 ? columns : -1;
  // Dropped before the check, so a repeated init that Validate refuses leaves no computer, and
  // process throws rather than go on with the old indices.
  map_.reset();
  if (!frontend_settings_ok(s.Validate())) return false;
  map_ = std::make_unique<map_computer_t>(s);
  return true;
}

std::shared_ptr<msg_t> map_proc_t::process(std::shared_ptr<msg_t> msg) {
  const feat_msg_t& in = frontend_feat_input(msg, "map_proc_t");
  if (!map_) throw incorrect_use_exception("map_proc_t::process(..) - processor is not initialised");
  // The same message object goes on without a copy; otherwise a new message is filled and the
  // input stays as it was.
  if (map_->passes_through()) return msg;
  auto out = std::make_shared<feat_msg_t>(in.flags);
  map_->process(in.rows, out->rows);
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
