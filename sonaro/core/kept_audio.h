#pragma once
// Audio buffers that a recogniser's worker and its input processor keep from
// one task to the next, so that a whole recording pushed at once finds its
// storage ready instead of taking fresh pages from the allocator every task.

#include <cstddef>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// A kept buffer that held more samples than this (about 16 s at 16 kHz) is
// given back instead: one long recording must not hold its size for good.
constexpr std::size_t kKeptAudioSamples = std::size_t{1} << 18;

// Smaller buffers are not kept: their blocks come and go cheaply, and a kept
// one must not travel with every stream buffer (a dropped push would take it).
constexpr std::size_t kSmallAudioSamples = std::size_t{1} << 14;

// Empties `v`, giving its storage back when it is above kKeptAudioSamples.
inline void clear_kept_audio(std::vector<float>& v) {
  if (v.capacity() > kKeptAudioSamples) std::vector<float>().swap(v);
  else v.clear();
}

SONARO_PROFILE_END
}  // namespace sonaro
