#pragma once
// The squeeze network's decoder ("sqz_decoder"), which each generation
// writes its own way (defined beside its class in that generation's
// sqz_decoder.cc): the stream decoder makes it through this.

#include <memory>
#include <vector>

#include "sonaro/decoding/decoder_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Throws incorrect_use_exception when the list cannot be searched.
std::shared_ptr<decoder_base_t> make_sqz_decoder(const std::vector<decoder_source_t>& sources);

SONARO_PROFILE_END
}  // namespace sonaro
