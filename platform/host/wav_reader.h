#pragma once
// Reads the audio the host feeds a component: 16-bit PCM WAV, mono, 16 kHz.

#include <stdexcept>
#include <string>
#include <vector>

namespace platform_host {

inline constexpr int kSampleRate = 16000;

// A file that is not such a WAV file; what() names the file and the defect.
class wav_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The samples as floats in the 16-bit range (no scaling). Checks every
// chunk length against the bytes present; throws wav_error.
std::vector<float> read_wav(const std::string& path);

}  // namespace platform_host
