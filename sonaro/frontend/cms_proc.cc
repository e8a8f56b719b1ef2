/*
 * Pipeline stage that reads the normalisation settings from the model's config, builds a
 * cms_computer_t from them and runs each feature message through it. A successful init has to come
 * before process, which throws without a parent or a computer. Results go into reused output
 * messages, and the running estimate inside the computer links successive messages until reset.
 */
#include "sonaro/frontend/cms_proc.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/reused_msg.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// "ff", the running estimate's forgetting factor: 0 (off) up to just below
// 1, where the estimate is the frame itself and every value becomes 0.
constexpr numeric_setting_t kCmsSettings[] = {real_setting("ff", 0.0, 0.999)};

}  // namespace

cms_proc_t::~cms_proc_t() = default;

numeric_settings_t cms_proc_t::numeric_settings() const { return kCmsSettings; }

bool cms_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  config->get_bool(prefix + "tanh", false);  // accepted, no effect
  cms_settings_t s;
  s.pitch = config->get_bool(prefix + "pitch", false);
  s.ff = read_float_setting(*config, kCmsSettings, prefix + "ff", 0.0f);
  s.cmn_loc = config->get_bool(prefix + "cmn_loc", false);
  s.var_loc = config->get_bool(prefix + "var_loc", false);
  s.cmn_init = config->get_float_list(prefix + "cmn_init", {});
  s.var_init = config->get_float_list(prefix + "var_init", {});
  s.columns = parent ? parent->output_size() : 0;
  // Dropped before validation, so that after a refused init process throws and doesn't go on with
  // the previous settings.
  cms_.reset();
  if (!frontend_settings_ok(s.Validate())) return false;
  cms_ = std::make_unique<cms_computer_t>(s);
  return true;
}

int cms_proc_t::reset() {
  // Does nothing before a successful init.
  if (cms_) cms_->reset();
  return 0;
}

std::shared_ptr<msg_t> cms_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (!parent) throw incorrect_use_exception("cms_proc_t::process(..) - undefined parent pipeline processor");
  const feat_msg_t& in = frontend_feat_input(msg, "cms_proc_t");
  if (!cms_) throw incorrect_use_exception("cms_proc_t::process(..) - processor is not initialised");
  const std::shared_ptr<feat_msg_t>& out = reuse_msg(in.rows.empty() ? empty_out_ : out_);
  // The output message may be a reused one, so its flags and start frame are set on each call.
  out->flags = in.flags;
  out->start_frame = 0;
  // The computer works in place; the copy keeps the incoming message unchanged for its other
  // holders.
  out->rows = in.rows;  // element-wise: reused rows keep their storage
  cms_->process(out->rows);
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
