#pragma once

#include <string>

namespace tts::nlp {

// One text-in, text-out step before a sentence becomes symbols. Processors
// are read-only after loading and shared by every stream of a pipeline.
class BaseTextProcessor {
 public:
  virtual std::string process(const std::string& text) const = 0;  // UTF-8 in and out
  virtual ~BaseTextProcessor() = default;
};

}  // namespace tts::nlp
