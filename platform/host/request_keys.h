#pragma once
// The recognition parameters the engine reads from a request (the engine's
// own list, sonaro/core/request_keys.h). The engine ignores any other key
// without a word, so a misspelt one would silently leave its setting at the
// model's value: the host refuses it instead.

#include <map>
#include <string>

namespace platform_host {

// Whether the engine reads `key` from a request.
bool is_request_key(const std::string& key);

// Throws usage_error "--params: unknown key \"<key>\"" for the first key of
// `params` the engine does not read.
void check_request_keys(const std::map<std::string, std::string>& params);

}  // namespace platform_host
