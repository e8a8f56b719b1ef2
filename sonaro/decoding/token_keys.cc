#include "sonaro/decoding/token_keys.h"

#include <algorithm>
#include <bit>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void token_keys_t::begin(const std::vector<decoder_token_t>& tokens) {
  slots_.reset(std::bit_ceil(std::max<size_t>(4 * tokens.size(), 64)));
  const size_t mask = slots_.mask();
  for (size_t i = 0; i < tokens.size(); ++i) {
    size_t h = slots_.home(key_hash(tokens[i]));
    while (slots_.taken(h)) h = (h + 1) & mask;
    slots_.put(h, static_cast<int32_t>(i));
  }
  held_.assign(tokens.size(), -1);
}

SONARO_PROFILE_END
}  // namespace sonaro
