#pragma once

#include <vector>

namespace tts::pipeline {

// One text's audio, pulled chunk by chunk. Used by one thread at a time.
class TTSStream {
 public:
  // True once nothing more will be produced.
  virtual bool empty() const = 0;
  virtual int sample_rate() const = 0;
  // Appends the next samples (mono, 32-bit float) to output.
  virtual void synthesize(std::vector<float>& output) = 0;
  virtual ~TTSStream() = default;
};

}  // namespace tts::pipeline
