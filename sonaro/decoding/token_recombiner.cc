#include "sonaro/decoding/token_recombiner.h"

#include <algorithm>
#include <bit>

namespace sonaro {

namespace {

bool same_key(const decoder_token_t& a, const decoder_token_t& b) {
  return a.node == b.node && a.state == b.state && a.lm_index == b.lm_index;
}

}  // namespace

void token_recombiner_t::begin(size_t count) {
  // At most half full keeps the probe runs short; a table no larger than
  // this frame needs keeps it in cache after a rare large frame.
  used_ = std::bit_ceil(std::max<size_t>(2 * count, 64));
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

size_t token_recombiner_t::home(const decoder_token_t& t) const {
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(t.node)) << 32) ^
                       static_cast<uint32_t>(t.state) ^
                       (static_cast<uint64_t>(static_cast<uint16_t>(t.lm_index)) << 48);
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

void token_recombiner_t::recombine(std::vector<decoder_token_t>& tokens, float threshold) {
  begin(tokens.size());
  const size_t mask = used_ - 1;
  size_t kept = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const decoder_token_t t = tokens[i];
    if (t.score < threshold) continue;
    for (size_t h = home(t);; h = (h + 1) & mask) {
      slot_t& s = slots_[h];
      if (s.stamp != stamp_) {
        s = {stamp_, static_cast<int32_t>(kept)};
        tokens[kept++] = t;
        break;
      }
      decoder_token_t& held = tokens[static_cast<size_t>(s.index)];
      if (same_key(held, t)) {
        if (t.score > held.score) held = t;
        break;
      }
    }
  }
  tokens.resize(kept);
}

}  // namespace sonaro
