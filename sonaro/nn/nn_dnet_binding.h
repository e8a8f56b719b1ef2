#pragma once
// What the processors that run a "dnet" network component share: the
// component's name, its loading and removal through the model, the binding of
// a fresh network to it, the start of the option text and a pass over rows.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/rec_params.h"
#include "sonaro/nn/nn_dnet_base.h"

namespace sonaro {

class model_t;

// "<acoustic model name>_<the value of "<prefix>name">".
std::string dnet_component_name(model_t& model, const std::string& prefix, const rec_params_t& names);

// Loads the component from "<name>.numpy" of the archive at `component_path`
// (the model's own when empty) unless it is loaded; true when there is one.
bool load_dnet_component(model_t& model, const std::string& prefix, const std::string& component_name,
                         const std::string& component_path);

// A new network of type 0 with "<prefix>nthread" threads, bound to the loaded
// component. Empty when the component is missing (silently) or the network
// cannot take it (ERROR "<error_tag> <component name> not loaded.").
std::shared_ptr<dnet_base_t> bind_dnet_network(model_t& model, const std::string& prefix,
                                               const std::string& component_name, const std::string& error_tag);

// extra + ";multithread_pass=0|1;lstm_fade=" + lstm_fade as "%f".
std::string dnet_option_text(const std::string& extra, bool multithread_pass, float lstm_fade);

// One forward pass over `rows` answered as rows; runtime_exception when the
// network answers another kind of matrix.
std::vector<std::vector<float>> run_dnet_rows(dnet_base_t& net, std::vector<std::vector<float>> rows,
                                              int commit_frames, bool final);

}  // namespace sonaro
