#pragma once
// The largest archive members the engine reads whole, by use. Each is far
// above what a model needs and far below what would cost memory or time out
// of proportion: a member above its limit is refused before it is read.
//
//   model and component configurations (config.json)      4 MiB
//   number-to-words tables (num2words dictionaries)      16 MiB
//   legacy pronunciation dictionaries and their symbols 128 MiB
//
// Network descriptions are not read whole: each layer line may have at most
// kMaxLayerLineBytes (sonaro/nn/nn_dnet_cache.cc), its tensors only what
// their shapes declare, bounded by the member.

#include <cstdint>
#include <string>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr int64_t kConfigMemberBytes = int64_t{4} << 20;
inline constexpr int64_t kNumberWordsMemberBytes = int64_t{16} << 20;
inline constexpr int64_t kDictionaryMemberBytes = int64_t{128} << 20;

// True when `in` is no larger than `limit` bytes (or cannot tell its size);
// otherwise logs the ERROR line "Model file '<member>' has <n> bytes, more
// than the <limit> bytes allowed" and answers false.
bool member_within_limit(if_t& in, const std::string& member, int64_t limit);
// The same message for a member found larger than `limit` while reading.
void log_member_over_limit(const std::string& member, int64_t bytes, int64_t limit);

// Every line of `in` (LF-separated, as zif_t::getline gives them) joined
// into `text`; false, with the ERROR line above, when the member or the
// joined text passes `limit`.
bool read_joined_lines(if_t& in, const std::string& member, int64_t limit, std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
