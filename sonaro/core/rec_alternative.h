#pragma once
// One word alternative at one position of a result (a lattice entry). Its
// producers give the numbers their meaning; the engine converts each
// alternative one to one.

#include <cstdint>
#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct rec_alternative_t {
  float score = 0.0f;       // word-end token's score
  int32_t word_id = 0;      // not passed to the client
  int32_t start_frame = 0;
  int32_t end_frame = 0;
  bool best_path = false;   // the word lies on the decoder's best path
  std::string text;
  float score2 = 0.0f;
  float path_score = 0.0f;
};

SONARO_PROFILE_END
}  // namespace sonaro
