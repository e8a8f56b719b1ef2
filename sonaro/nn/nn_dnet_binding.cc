#include "sonaro/nn/nn_dnet_binding.h"

#include <cstdio>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_float_matrix.h"

namespace sonaro {

std::string dnet_component_name(model_t& model, const std::string& prefix, const rec_params_t& names) {
  return names.am_model + "_" + model.get_config()->get_string(prefix + "name", "");
}

bool load_dnet_component(model_t& model, const std::string& prefix, const std::string& component_name,
                         const std::string& component_path) {
  const std::string net_name = model.get_config()->get_string(prefix + "name", "");
  return model.get_component("dnet", component_name, component_path,
                             std::make_shared<dnet_extra_params_t>(net_name)) != nullptr;
}

std::shared_ptr<dnet_base_t> bind_dnet_network(model_t& model, const std::string& prefix,
                                               const std::string& component_name, const std::string& error_tag) {
  std::shared_ptr<model_component_t> component = model.get_component("dnet", component_name, "", nullptr);
  if (!component) return nullptr;
  std::shared_ptr<dnet_base_t> made;
  make_dnet(made, 0);
  made->set_threads(model.get_config()->get_int(prefix + "nthread", 1));
  if (!made->set_model(component)) {
    SONARO_LOG(LOG_ERROR) << error_tag << " " << component_name << " not loaded.";
    return nullptr;
  }
  return made;
}

std::string dnet_option_text(const std::string& extra, bool multithread_pass, float lstm_fade) {
  char fade[64];
  std::snprintf(fade, sizeof fade, "%f", static_cast<double>(lstm_fade));
  return extra + ";multithread_pass=" + (multithread_pass ? "1" : "0") + ";lstm_fade=" + fade;
}

std::vector<std::vector<float>> run_dnet_rows(dnet_base_t& net, std::vector<std::vector<float>> rows,
                                              int commit_frames, bool final) {
  auto input = std::make_shared<float_matrix_t>();
  input->data = std::move(rows);
  dnet_forward_opts_t opts;
  opts.commit_frames = commit_frames;
  opts.final = final ? 1 : 0;
  opts.as_rows = 1;
  auto out = std::dynamic_pointer_cast<float_matrix_t>(net.forward(input, opts));
  if (!out) throw runtime_exception("the network answered no rows");
  return std::move(out->data);
}

}  // namespace sonaro
