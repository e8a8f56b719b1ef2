#pragma once
// UTF-8 as the BPE encoder reads and writes it. Decoding skips every byte
// that does not start a valid, shortest-form sequence of a scalar value
// (no surrogates, below 0x110000) and reports that it did; encoding writes
// 1 to 4 bytes without checks.

#include <cstdint>
#include <string>
#include <vector>
#include "sonaro/core/profile.h"

namespace bpe {
SONARO_PROFILE_BEGIN

std::vector<uint32_t> utf8_decode(const std::string& text, bool& had_invalid);
void utf8_append(std::string& out, uint32_t code_point);

SONARO_PROFILE_END
}  // namespace bpe
