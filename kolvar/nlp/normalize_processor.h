#pragma once

#include <memory>
#include <string>

#include "kolvar/io/model_reader.h"
#include "kolvar/nlp/base_text_processor.h"

namespace tts::normalizer {
class Normalizer;
}

namespace tts::nlp {

// Grammar-based normalisation (numbers, dates, abbreviations written out) as
// a step of the processor chain.
class NormalizeProcessor : public BaseTextProcessor {
 public:
  explicit NormalizeProcessor(std::shared_ptr<normalizer::Normalizer> normalizer);

  // Loads the grammars of `directory`; their failures pass through.
  static std::shared_ptr<NormalizeProcessor> load(const io::ModelReader& reader, const std::string& directory);

  std::string process(const std::string& text) const override;

 private:
  std::shared_ptr<normalizer::Normalizer> normalizer_;
};

}  // namespace tts::nlp
