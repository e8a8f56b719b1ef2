#include "sonaro/decoding/token_rank_floor.h"

#include <algorithm>
#include <cmath>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void token_rank_floor_t::begin(float anchor, float span, size_t count) {
  on_ = count > 0 && std::isfinite(anchor) && std::isfinite(span) && span > 0.0f;
  if (!on_) return;
  bins_.assign(kBins, 0);
  anchor_ = anchor;
  width_ = span / static_cast<float>(kBins - 2);
  inv_width_ = 1.0f / width_;
  count_ = count;
  keys_ = 0;
  since_read_ = 0;
}

float token_rank_floor_t::floor() {
  since_read_ = 0;
  if (!on_ || keys_ < count_) return -kInf;
  size_t held = 0;
  for (size_t i = 0; i + 1 < kBins; ++i) {
    held += bins_[i];
    // Bin i starts near anchor - i * width; one bin lower absorbs the
    // rounding of the bin arithmetic.
    if (held >= count_) return anchor_ - static_cast<float>(i + 1) * width_;
  }
  return -kInf;
}

SONARO_PROFILE_END
}  // namespace sonaro
