#pragma once
// How the network processors ("dnet", "sqz", "att", "vad_nn") reach their networks: a
// network named N of the acoustic model A is the "dnet" model component
// "A_N", loaded from the archive member "N.numpy", and each processor runs a
// network of its own bound to that shared component.

#include <memory>
#include <optional>
#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dnet_base_t;
class model_t;
struct rec_params_t;

// "<acoustic model name>_<net_name>".
std::string dnet_component_name(const rec_params_t& names, const std::string& net_name);

// Loads the component from "<net_name>.numpy" of the archive at `path` (the
// model's own when empty) unless the model holds it already. Answers whether
// the model holds it afterwards; loading errors are logged by the component.
bool load_dnet_component(model_t& model, const std::string& component_name, const std::string& net_name,
                         const std::string& path);
bool has_dnet_component(model_t& model, const std::string& component_name);
// The model's answer (true when nothing was held).
bool remove_dnet_component(model_t& model, const std::string& component_name);

// A new network (type 0) bound to the loaded component; `threads`, when
// given, goes to its set_threads first. nullptr when the model does not hold
// the component (no message) or the network refuses it (ERROR line
// "<error_tag> <component_name> not loaded.").
std::shared_ptr<dnet_base_t> bind_dnet_component(model_t& model, const std::string& component_name,
                                                 std::optional<int> threads = std::nullopt,
                                                 const std::string& error_tag = "DNET");

// The start of a network's option text: extra + ";multithread_pass=0|1" +
// ";lstm_fade=" + lstm_fade printed with "%f".
std::string dnet_option_text(const std::string& extra, bool multithread_pass, float lstm_fade);

SONARO_PROFILE_END
}  // namespace sonaro
