#pragma once
// Reads the audio the host feeds a component: mono 16 kHz WAV with 16-, 24-
// or 32-bit PCM or 32-bit float samples, plain or extensible format.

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

// The samples as floats in the 16-bit range: 16-bit samples as they are,
// wider ones scaled down, floats scaled up from full scale 1.0. Checks
// every chunk length against the bytes present and refuses float samples
// that are NaN or infinite; throws wav_error, whose text for another
// sample rate names the rate wanted and a sox command.
std::vector<float> read_wav(const std::string& path);

}  // namespace platform_host
