#include "sonaro/decoding/token_recombiner.h"

#include <algorithm>
#include <bit>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void token_recombiner_t::size_table(size_t slots) {
  used_ = slots;
  shift_ = 64 - std::countr_zero(used_);
  if (slots_.size() < used_) {
    slots_.assign(used_, slot_t{});
    stamp_ = 0;
  }
  if (++stamp_ == 0) {
    // Every stamp was used: old marks could look current again.
    std::fill(slots_.begin(), slots_.end(), slot_t{});
    stamp_ = 1;
  }
}

void token_recombiner_t::begin(std::vector<decoder_token_t>& out) {
  // Sized for the recent frames, at most a third full at first: short probe
  // runs and few growths inside a frame, and a table no larger than the
  // frames need stays in cache after a rare large one.
  size_table(std::bit_ceil(std::max<size_t>(3 * std::max(keys_, earlier_keys_), 64)));
  earlier_keys_ = keys_;
  keys_ = 0;
  out.clear();
}

void token_recombiner_t::grow(const std::vector<decoder_token_t>& out) {
  moved_.clear();
  for (size_t h = 0; h < used_; ++h) {
    if (slots_[h].stamp == stamp_) moved_.push_back(slots_[h].index);
  }
  size_table(std::max<size_t>(2 * used_, 64));
  const size_t mask = used_ - 1;
  // The slotted keys are distinct: each takes the first free slot.
  for (const int32_t i : moved_) {
    size_t h = home(out[static_cast<size_t>(i)]);
    while (slots_[h].stamp == stamp_) h = (h + 1) & mask;
    slots_[h] = {stamp_, i};
  }
}

void token_recombiner_t::recombine(std::vector<decoder_token_t>& tokens, float threshold) {
  begin(scratch_);
  float replaced = 0.0f;
  for (const decoder_token_t& t : tokens) {
    if (t.score >= threshold) offer(scratch_, t, replaced);
  }
  tokens.swap(scratch_);
}

SONARO_PROFILE_END
}  // namespace sonaro
