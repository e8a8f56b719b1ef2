#pragma once
// The names that select a recognition pipeline and its models. A plain
// record; a default-made one holds three empty names (the form bindings use
// before they are bound). Requests get theirs from rec_params_from_request.

#include <string>
#include <unordered_map>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct rec_params_t {
  std::string pipeline_name;
  std::string am_model;
  // One language-model name, or several separated by "," or ";".
  std::string lm_model;

  bool operator==(const rec_params_t&) const = default;
};

// "pipeline", "base", "base", each replaced by the request's value of the key
// of the same name ("pipeline_name", "am_model", "lm_model") when present.
// Other keys are ignored.
rec_params_t rec_params_from_request(const std::unordered_map<std::string, std::string>& request);

SONARO_PROFILE_END
}  // namespace sonaro
