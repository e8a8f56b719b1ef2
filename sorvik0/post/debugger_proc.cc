/*
 * Supplies the debugger with names for network outputs: load_model makes the label component,
 * set_model copies its list, and find_label answers from that copy without asking the model again.
 */
#include "sorvik0/post/debugger_proc.h"

#include <memory>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sorvik0/nn/labs_cache.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

debugger_proc_t::~debugger_proc_t() = default;

std::string debugger_proc_t::lab_name() const { return model->get_config()->get_string(prefix + "lab_name", ""); }

bool debugger_proc_t::set_model(const rec_params_t&) {
  const std::string name = lab_name();
  auto labs = std::dynamic_pointer_cast<labs_cache_t>(model->get_component("labs", name, "", nullptr));
  // The list and its name change together, so labels_name tells which component the held labels
  // came from.
  if (labs) {
    labels = labs->labels;
    labels_name = name;
  }
  return set_params(model->get_config(), {});
}

bool debugger_proc_t::load_model(std::string component_path, const rec_params_t&) {
  (void)model->get_component("labs", lab_name(), component_path, nullptr);
  return true;
}

bool debugger_proc_t::unload_model(const rec_params_t&) { return model->remove_component("labs", lab_name()); }

bool debugger_proc_t::find_label(int label, std::string& name) const {
  // With 40 labels, 0 to 39 are found; -1 and 40 leave `name` untouched.
  if (label < 0 || label >= static_cast<int>(labels.size())) return false;
  name = labels[static_cast<size_t>(label)];
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
