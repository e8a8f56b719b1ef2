#pragma once
// One layer line of a network description: the layer type id and the
// parameter list its set_params receives.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/nn/nn_layer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct nn_description_line_t {
  uint32_t type = 0;  // make_layer id
  nn_params_t params;
};

// `tokens` is line number `number` (from 1) cut at blanks, token 0 already
// lower-cased. An empty line, a type that is not known or builds no layer,
// and a line with a wrong number of tokens for its type log an ERROR line
// beginning with `tag` and throw.
nn_description_line_t parse_description_line(const std::vector<std::string>& tokens, const std::string& line,
                                             int number, const std::string& tag);

SONARO_PROFILE_END
}  // namespace sonaro
