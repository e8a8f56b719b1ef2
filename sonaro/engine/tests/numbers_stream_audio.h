#pragma once
// A long stream for the engine tests and benchmarks: the committed test WAVs of the
// number model (models/numbers-ru/test) one after another, repeated until
// `seconds` of audio, as 16 kHz samples in the 16-bit range. Shorter when
// the WAVs are missing.

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "sonaro/core/tests/wav_samples.h"

namespace sonaro::testing {

inline const std::string kNumbersModelDir = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru";
constexpr int kNumbersRate = 16000;

inline std::vector<float> numbers_stream_audio(int seconds) {
  std::vector<std::string> wavs;
  std::ifstream list(kNumbersModelDir + "/test/transcripts.tsv");
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) wavs.push_back(kNumbersModelDir + "/test/" + line.substr(0, line.find('\t')) + ".wav");
  }
  std::vector<float> all;
  const size_t wanted = static_cast<size_t>(seconds) * kNumbersRate;
  for (size_t i = 0; !wavs.empty() && all.size() < wanted; ++i) {
    const auto samples = sonaro::testing::wav_samples(wavs[i % wavs.size()]);
    if (samples.empty() && i >= wavs.size()) break;
    all.insert(all.end(), samples.begin(), samples.end());
  }
  if (all.size() > wanted) all.resize(wanted);
  return all;
}

}  // namespace sonaro::testing
