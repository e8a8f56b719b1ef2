/*
 * Puts inverse text normalisation behind one processor and passes the work to post_proc_t when no
 * network name is configured. check_model and copy_model set use_simple in that case, set_model
 * then creates and binds the simple engine, and process needs both. Component calls made before
 * binding go through a temporary post_proc_t, which is enough because the components live in the
 * shared model.
 */
#include "sonaro/text/post_proc_nn.h"

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/text/post_proc.h"

namespace sonaro {
namespace {

// Single bits of the message flags, so several can be set at once.
constexpr int flag_segment_end = 4;
constexpr int flag_final = 16;
constexpr int flag_no_result = 32;

const char* const network_not_built = "post_proc network ITN engine is not built: configure no \"name\"";

}  // namespace

post_proc_nn_t::post_proc_nn_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

post_proc_nn_t::~post_proc_nn_t() = default;

// A key that is absent and one set to an empty text look the same to the callers, which take both
// as not configured.
std::string post_proc_nn_t::setting(const std::string& key) const {
  return model->get_config()->get_string(prefix + key, "");
}

bool post_proc_nn_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  // The values set here replace the member initialisers, which differ for only_final and
  // min_score.
  enabled = config->get_arg_bool("post_nums_enabled", args, true);
  only_final = config->get_arg_bool("post_nums_only_final", args, true);
  min_score = config->get_arg_float("post_nums_min_score", args, 0.85f);
  return true;
}

bool post_proc_nn_t::check_model(const rec_params_t& names) {
  const std::string name = setting("name");
  if (name.empty()) {
    // This is more than a check: process refuses to run unless the flag is set.
    use_simple = true;
    return post_proc_t(model).check_model(names);
  }
  for (const auto& lm : lm_names(names.lm_model)) {
    // A network needs three components for each LM name, and one missing fails the whole check.
    const std::string c = lm + "_" + name;
    if (!model->has_component("dnet", c) || !model->has_component("dict", c + "_input") ||
        !model->has_component("dict", c + "_output"))
      return false;
  }
  return true;
}

bool post_proc_nn_t::load_model(std::string component_path, const rec_params_t& names) {
  if (setting("name").empty() || setting("nn").empty()) {
    SONARO_LOG(LOG_INFO) << "WARNING: " << describe()
                         << " can't use NN ITN. NN model components not found. Simple ITN is using.";
    return post_proc_t(model).load_model(std::move(component_path), names);
  }
  SONARO_LOG(LOG_ERROR) << network_not_built;
  return false;
}

bool post_proc_nn_t::set_model(const rec_params_t& names) {
  // Has to come first, because it also sets use_simple, tested just below.
  if (!check_model(names)) return false;
  if (use_simple || setting("name").empty()) {
    simple = std::make_shared<post_proc_t>(model);
    if (!simple->set_model(names)) return false;
    // No request arguments exist at binding time, so the configuration or the defaults apply.
    return set_params(model->get_config(), {});
  }
  SONARO_LOG(LOG_ERROR) << network_not_built;
  return false;
}

bool post_proc_nn_t::unload_model(const rec_params_t& names) {
  // The simple engine's components are removed in either case, but with a name configured the
  // result speaks for the network's components alone.
  const bool simple_removed = post_proc_t(model).unload_model(names);
  const std::string name = setting("name");
  if (name.empty()) return simple_removed;
  // The network and both of its dictionaries go together.
  bool removed = false;
  for (const auto& lm : lm_names(names.lm_model)) {
    const std::string c = lm + "_" + name;
    // The call stands left of the || so that it still runs once removed is true; the other way
    // round, the dictionaries would be skipped after the network.
    removed = model->remove_component("dnet", c) || removed;
    removed = model->remove_component("dict", c + "_input") || removed;
    removed = model->remove_component("dict", c + "_output") || removed;
  }
  return removed;
}

bool post_proc_nn_t::copy_model(const rec_params_t& names, const rec_params_t& copy_names) {
  const std::string name = setting("name");
  if (name.empty()) {
    use_simple = true;
    SONARO_LOG(LOG_INFO) << "WARNING: " << describe()
                         << " can't use NN ITN. Model components not found. Simple ITN is using.";
    return post_proc_t(model).copy_model(names, copy_names);
  }
  const std::vector<std::string> from = lm_names(names.lm_model);
  const std::vector<std::string> to = lm_names(copy_names.lm_model);
  bool ok = true;
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
    const std::string s = from[i] + "_" + name;
    const std::string d = to[i] + "_" + name;
    // Each of the three aliases is tried even when an earlier one failed.
    if (model->alias_component("dnet", s, d) == -5) ok = false;
    if (model->alias_component("dict", s + "_input", d + "_input") == -5) ok = false;
    if (model->alias_component("dict", s + "_output", d + "_output") == -5) ok = false;
  }
  return ok;
}

std::shared_ptr<msg_t> post_proc_nn_t::process(std::shared_ptr<msg_t> msg) {
  // Comes before the type check, so a disabled processor passes on a message of any type.
  if (!enabled) return msg;
  if (!dynamic_cast<decoder_msg_t*>(msg.get()))
    throw incorrect_use_exception("post_proc_t msg casting fail. post_proc_t need decoder_msg_t.");
  // With only_final set, flags of 4 or 16 go on to the rewrite, while 0 (neither final bit) and 48
  // (16 with 32) return the message unchanged.
  if (only_final && ((msg->flags & flag_no_result) || !(msg->flags & (flag_segment_end | flag_final)))) return msg;
  // Reached only by messages due for rewriting, so a processor that was never bound still returns
  // the ones filtered out above.
  if (!use_simple || !simple) throw incorrect_use_exception("ITN error: can't use NN and simple engines...");
  return simple->process(std::move(msg));
}

}  // namespace sonaro
