#pragma once

#include <string>

namespace tts::nlp {

// One item of a tokenized text: a sentence to synthesise or a pause.
// Held through std::shared_ptr and told apart by dynamic_pointer_cast.
class SpeechSegment {
 public:
  virtual ~SpeechSegment() = default;
};

class TextSegment : public SpeechSegment {
 public:
  explicit TextSegment(std::string text) : text(std::move(text)) {}
  std::string text;  // UTF-8
};

class SilenceSegment : public SpeechSegment {
 public:
  static constexpr int kMarker = 0;  // written in the text
  static constexpr int kGap = 1;     // inserted between sentences
  static constexpr int kLongestMs = 5000;

  // The duration is clamped to [0, 5000] ms.
  SilenceSegment(int duration, int kind)
      : duration_ms(duration < 0 ? 0 : duration > kLongestMs ? kLongestMs : duration), kind(kind) {}
  int duration_ms;
  int kind;
};

}  // namespace tts::nlp
