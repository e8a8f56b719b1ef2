#pragma once

#include <memory>
#include <string>

#include "kolvar/io/model_reader.h"
#include "kolvar/nlp/base_text_processor.h"
#include "kolvar/nlp_models/phonemizer.h"

namespace tts::nlp {

// The chain's sequence-to-sequence step (transliteration or grapheme to
// phoneme, depending on the model's dictionaries).
class S2SProcessor : public BaseTextProcessor {
 public:
  static std::shared_ptr<BaseTextProcessor> load(const io::ModelReader& reader, const std::string& dir);
  explicit S2SProcessor(std::shared_ptr<model::Phonemizer> model) : model_(std::move(model)) {}

  std::string process(const std::string& text) const override { return model_->convert(text); }

 private:
  std::shared_ptr<model::Phonemizer> model_;
};

}  // namespace tts::nlp
