#pragma once
// One recognition result as a decoder message carries it.

#include <string>
#include <vector>

#include "sonaro/core/rec_alternative.h"
#include "sonaro/core/rec_hypo.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct rec_result_t {
  std::vector<rec_hypo_t> hypotheses;  // best first
  std::string text;                    // the result text of the message
  std::vector<std::vector<rec_alternative_t>> alternatives;  // per position
};

SONARO_PROFILE_END
}  // namespace sonaro
