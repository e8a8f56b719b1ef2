#include "sonaro/decoding/token_recombiner.h"

#include <algorithm>
#include <bit>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void token_recombiner_t::begin(std::vector<decoder_token_t>& out) {
  // Sized for the recent frames, at most a third full at first: short probe
  // runs and few growths inside a frame, and a table no larger than the
  // frames need stays in cache after a rare large one.
  slots_.reset(std::bit_ceil(std::max<size_t>(3 * std::max(keys_, earlier_keys_), 64)));
  earlier_keys_ = keys_;
  keys_ = 0;
  out.clear();
}

void token_recombiner_t::grow(const std::vector<decoder_token_t>& out) {
  moved_.clear();
  for (size_t h = 0; h < slots_.size(); ++h) {
    if (slots_.taken(h)) moved_.push_back(slots_.index(h));
  }
  slots_.reset(std::max<size_t>(2 * slots_.size(), 64));
  const size_t mask = slots_.mask();
  // The slotted keys are distinct: each takes the first free slot.
  for (const int32_t i : moved_) {
    size_t h = slots_.home(key_hash(out[static_cast<size_t>(i)]));
    while (slots_.taken(h)) h = (h + 1) & mask;
    slots_.put(h, i);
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
