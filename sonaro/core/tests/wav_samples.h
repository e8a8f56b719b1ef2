#pragma once
// Samples of a 16-bit mono PCM WAV file for tests and benchmarks that feed
// committed audio to an engine: the data chunk as floats in the 16-bit
// range, without scaling. Empty when the file has no data chunk.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sonaro::testing {

inline std::vector<float> wav_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  std::vector<float> samples;
  for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + std::size_t{u32(at + 4)} + (u32(at + 4) & 1)) {
    if (bytes.compare(at, 4, "data") != 0) continue;
    const std::size_t size = std::min<std::size_t>(u32(at + 4), bytes.size() - at - 8);
    samples.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[at + 8 + i]);
      const auto hi = static_cast<unsigned char>(bytes[at + 9 + i]);
      samples.push_back(static_cast<float>(static_cast<std::int16_t>(lo | (hi << 8))));
    }
    break;
  }
  return samples;
}

}  // namespace sonaro::testing
