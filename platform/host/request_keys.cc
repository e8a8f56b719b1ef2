/*
 * Checks parameter keys against the engine's own list, stopping at the first unknown one in the
 * map's sorted order; values are not examined.
 */
#include "platform/host/request_keys.h"

#include "platform/host/host_options.h"
#include "sonaro/core/request_keys.h"

namespace platform_host {

bool is_request_key(const std::string& key) { return sonaro::is_request_key(key); }

void check_request_keys(const std::map<std::string, std::string>& params) {
  for (const auto& [key, value] : params) {
    if (!is_request_key(key)) throw usage_error("--params: unknown key \"" + key + "\"");
  }
}

}  // namespace platform_host
