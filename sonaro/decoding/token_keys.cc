/*
 * Rebuilds the slot table, bit filter and holder list for one step's tokens, which find() and
 * held() then read.
 */
#include "sonaro/decoding/token_keys.h"

#include <algorithm>
#include <bit>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void token_keys_t::begin(const std::vector<decoder_token_t>& tokens) {
  slots_.reset(std::bit_ceil(std::max<size_t>(4 * tokens.size(), 64)));
  const size_t bits = std::bit_ceil(std::max<size_t>(32 * tokens.size(), 64));
  // With 3 tokens, 96 rounds up to 128 bits, so a shift of 57 leaves a 7-bit index.
  filter_shift_ = 64 - std::countr_zero(bits);
  if (filter_.size() < bits / 64) filter_.resize(bits / 64);
  // Clears only the words in use; the shift keeps lookups out of any beyond.
  std::fill(filter_.begin(), filter_.begin() + static_cast<std::ptrdiff_t>(bits / 64), 0);
  const size_t mask = slots_.mask();
  for (size_t i = 0; i < tokens.size(); ++i) {
    const uint64_t hash = key_hash(tokens[i]);
    const size_t bit = filter_bit(hash);
    filter_[bit >> 6] |= uint64_t{1} << (bit & 63);
    // Distinct keys need no comparison, just the first free slot.
    size_t h = slots_.home(hash);
    while (slots_.taken(h)) h = (h + 1) & mask;
    slots_.put(h, static_cast<int32_t>(i));
  }
  held_.assign(tokens.size(), -1);
}

SONARO_PROFILE_END
}  // namespace sonaro
