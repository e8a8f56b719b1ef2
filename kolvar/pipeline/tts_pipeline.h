#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kolvar/pipeline/tts_stream.h"

namespace tts::pipeline {

// What a voice makes of a text before speaking it.
struct TextCoverage {
  // Each run of characters that has no symbol in the voice's alphabet after
  // the text processors, without the punctuation at its ends (punctuation
  // only shapes pauses), in order.
  std::vector<std::string> left_out;
  // Whether a letter or a digit is kept: blanks and punctuation alone would
  // be spoken as noise.
  bool speech = false;
};

// Models loaded from one model directory, read-only after construction and
// shared by its streams, which keep it alive.
class TTSPipeline {
 public:
  // TTSException "Invalid speaker." for a name the acoustic model does not know.
  virtual std::unique_ptr<TTSStream> create_stream(const std::string& text, const std::string& speaker) = 0;
  // The first speaker by id (a pipeline always has one).
  virtual std::unique_ptr<TTSStream> create_stream(const std::string& text) = 0;
  virtual ~TTSPipeline() = default;
  virtual int sample_rate() const = 0;
  virtual std::vector<std::string> speakers() const = 0;
  // What a stream of `text` would leave out and keep. The text processors'
  // and sentence tokenizer's exceptions pass through.
  virtual TextCoverage coverage(const std::string& text) const = 0;
};

// Builds the pipeline of the model directory; the loaders' exceptions pass through.
std::shared_ptr<TTSPipeline> create_pipeline(const std::string& model_directory);

}  // namespace tts::pipeline
