#pragma once
// Request-overridable settings read with the range a processor's computation
// can use. A value the getter takes but the processor cannot honour (a
// negative share, a factor that makes a state grow without bound, a score
// weight that runs sums out of the float range) is refused before it reaches
// the computation: sonaro::runtime_exception naming the key (the path for a
// configuration value), the text as given and the range. Both bounds are
// inclusive.

#include <limits>
#include <string>
#include <unordered_map>

#include "sonaro/core/config_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct float_range_t {
  float low;
  float high;
};

struct int_range_t {
  int low;
  int high;
};

// Shares and probabilities.
inline constexpr float_range_t kUnitRange{0.0f, 1.0f};
// Log-domain scores, penalties, boosts and their scales. Network outputs are
// float log-probabilities above about -104, so a term past 10^4 already
// outweighs a hundred frames of the least likely symbol; larger ones, summed
// and multiplied over a task, run scores out of the float range.
inline constexpr float_range_t kScoreRange{-1.0e4f, 1.0e4f};
// Durations in seconds, up to an hour of input.
inline constexpr float_range_t kDurationRange{0.0f, 3600.0f};
// The recurrent layers' factor on the kept cell state: above 1 the state
// grows at every frame, below 0 it changes sign at every frame.
inline constexpr float_range_t kLstmFadeRange{0.0f, 1.0f};
// Frames of attention context on either side.
inline constexpr int_range_t kContextRange{0, std::numeric_limits<int>::max()};
// How many of something there are to be: at least one.
inline constexpr int_range_t kCountRange{1, std::numeric_limits<int>::max()};

float get_arg_float_in(const config_base_t& config, const std::string& path,
                       const std::unordered_map<std::string, std::string>& args, float fallback, float_range_t range);
int get_arg_int_in(const config_base_t& config, const std::string& path,
                   const std::unordered_map<std::string, std::string>& args, int fallback, int_range_t range);

SONARO_PROFILE_END
}  // namespace sonaro
