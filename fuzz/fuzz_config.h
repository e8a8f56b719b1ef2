#pragma once
// A configuration as the engine reads a model's: the one "config.json" of an
// archive written for it. In the profile of the including translation unit.

#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/json_config.h"
#include "sonaro/core/profile.h"

namespace sonaro::fuzz {
SONARO_PROFILE_BEGIN

// `json` as the configuration of the archive `archive_name`; aborts when it
// does not load (the target's own text is wrong).
inline std::shared_ptr<json_config_t> config_of(const std::string& archive_name, const std::string& json) {
  auto config = std::make_shared<json_config_t>();
  if (!config->load(write_archive(archive_name, {{"config.json", json}}), "config.json")) std::abort();
  return config;
}

SONARO_PROFILE_END
}  // namespace sonaro::fuzz
