/*
 * Builds the names that select a pipeline and its models from a request's key-value map, starting
 * from defaults that present keys overwrite.
 */
#include "sonaro/core/rec_params.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

void take(const std::unordered_map<std::string, std::string>& request, const char* key, std::string& value) {
  const auto found = request.find(key);
  // Presence decides, not content: an empty value in the request still replaces the default.
  if (found != request.end()) value = found->second;
}

}  // namespace

rec_params_t rec_params_from_request(const std::unordered_map<std::string, std::string>& request) {
  // Positional, so the order must follow the struct's members.
  rec_params_t params{"pipeline", "base", "base"};
  take(request, "pipeline_name", params.pipeline_name);
  take(request, "am_model", params.am_model);
  take(request, "lm_model", params.lm_model);
  return params;
}

SONARO_PROFILE_END
}  // namespace sonaro
