#pragma once
// A configured list of language tags ("en_US,ru_RU") as language ids. Lives
// beside the extension rather than in config_base_t because the tags belong
// to the text module, which the configuration does not know.

#include <cstdint>
#include <string>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class config_base_t;

// `fallback` when `config` has no value at `key`; otherwise the value split
// at "," (empty pieces dropped), each piece mapped by lang_from_name, so an
// unknown tag gives 0.
std::vector<int32_t> get_lang_list(const config_base_t& config, const std::string& key,
                                   const std::vector<int32_t>& fallback);

SONARO_PROFILE_END
}  // namespace sonaro
