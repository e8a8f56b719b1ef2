#pragma once
// The model's own pipelines: the top-level members of its configuration
// that describe one. A task names one of them; any other name would be read
// as a path into the configuration.

#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class config_base_t;

// In document order. A member is a pipeline when its value is an object with
// a "mode" or with a member whose value has a "type" (a processor or a
// sub-pipeline); the sections of settings ("processors", "components",
// "args") have neither.
std::vector<std::string> model_pipeline_names(const config_base_t& config);

// The components (members of "components") that hold the sub-pipeline
// `part`, in document order: the names a request may give for it.
std::vector<std::string> components_with_part(const config_base_t& config, const std::string& part);

// "'a', 'b'" for the names, "none" for no name; control bytes escaped.
std::string listed_names(const std::vector<std::string>& names);

SONARO_PROFILE_END
}  // namespace sonaro
