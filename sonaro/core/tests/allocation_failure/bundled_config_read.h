#pragma once
// The archive walks' operation: the bundled model's encrypted config read
// through a map of its own, so that the archive is opened anew each time.

#include "sonaro/core/member_limits.h"
#include "sonaro/core/zarc_map.h"

namespace sonaro::testing {

// True when the config read.
inline bool read_bundled_config() {
  zarc_map_t map;
  return !map.open_file(BUNDLED_MODEL, "config.json", member_kind_t::configuration)->read_line('\n').empty();
}

}  // namespace sonaro::testing
