#pragma once
// The score below which a candidate can no longer be among a frame's best
// `count` keys: a histogram of the best score held per key, read back
// now and then as the frame fills. Dropping what falls below it keeps the
// exact top `count`, ties included, while most of a crowded frame's
// candidates never reach the recombination table.
//
// One per decoder, not thread-safe; allocates only in its first begin.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class token_rank_floor_t {
 public:
  // Scores at or above `anchor` share the top bin; those more than `span`
  // below it the bottom one, which never sets a floor. A count of 0, or an
  // anchor or span that is not finite, leaves the floor at -inf.
  void begin(float anchor, float span, size_t count);

  // A key's best score went from `from` (-inf for a new key) to `to`.
  // Returns true when it is time to read floor() again.
  bool note(float from, float to) {
    if (!on_) return false;
    if (from > -kInf) {
      --bins_[bin(from)];
    } else {
      ++keys_;
    }
    ++bins_[bin(to)];
    return keys_ >= count_ && ++since_read_ >= kReadEvery;
  }

  // -inf until `count` keys hold scores at or above it.
  float floor();

 private:
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr size_t kBins = 512;
  static constexpr uint32_t kReadEvery = 256;
  size_t bin(float s) const {
    if (s >= anchor_) return 0;
    const float d = (anchor_ - s) * inv_width_;
    // d is in [0, kBins - 2) there: the 32-bit conversion is the shorter one.
    return d < static_cast<float>(kBins - 2) ? 1 + static_cast<size_t>(static_cast<uint32_t>(d)) : kBins - 1;
  }

  std::vector<uint32_t> bins_;
  float anchor_ = 0.0f;
  float width_ = 1.0f;
  float inv_width_ = 1.0f;
  size_t count_ = 0;
  size_t keys_ = 0;
  uint32_t since_read_ = 0;
  bool on_ = false;
};

SONARO_PROFILE_END
}  // namespace sonaro
