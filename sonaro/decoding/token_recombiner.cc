#include "sonaro/decoding/token_recombiner.h"

#include <algorithm>
#include <bit>

namespace sonaro {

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
  // Sized for the previous frame, at most half full: short probe runs, and a
  // table no larger than the frames need stays in cache after a rare large one.
  size_table(std::bit_ceil(std::max<size_t>(2 * keys_, 64)));
  keys_ = 0;
  out.clear();
}

void token_recombiner_t::grow(const std::vector<decoder_token_t>& out) {
  size_table(std::max<size_t>(2 * used_, 64));
  const size_t mask = used_ - 1;
  // The keys in `out` are distinct: each takes the first free slot.
  for (size_t i = 0; i < out.size(); ++i) {
    size_t h = home(out[i]);
    while (slots_[h].stamp == stamp_) h = (h + 1) & mask;
    slots_[h] = {stamp_, static_cast<int32_t>(i)};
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

}  // namespace sonaro
