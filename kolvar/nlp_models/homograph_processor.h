#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kolvar/io/model_reader.h"
#include "kolvar/nlp/base_text_processor.h"
#include "kolvar/nlp/vocabulary.h"
#include "kolvar/nlp_models/bert_for_token_classification.h"
#include "kolvar/nlp_models/bert_tokenizer.h"

namespace tts::nlp {

// Replaces every whole-word homograph of the model's label table by the
// reading the classifier prefers, "+" before the stressed vowel. One forward
// pass per text, and none when the text holds no homograph. Immutable after
// construction.
class HomographProcessor : public BaseTextProcessor {
 public:
  // dir + "/tokenizer.json", "/config.json" and "/model.safetensors".
  static std::shared_ptr<BaseTextProcessor> load(const io::ModelReader& reader, const std::string& dir);

  // std::runtime_error "Invalid UTF-8 sequence" for a label that is not UTF-8;
  // TTSException for a tokenizer piece id without a row in the model's word embedding.
  HomographProcessor(std::shared_ptr<BertTokenizer> tokenizer,
                     std::shared_ptr<model::BertForTokenClassification> model);

  // Text outside homographs keeps its bytes; a replaced homograph takes the
  // label's own spelling.
  std::string process(const std::string& text) const override;

 private:
  std::shared_ptr<BertTokenizer> tokenizer_;
  std::shared_ptr<model::BertForTokenClassification> model_;
  std::unordered_map<std::string, std::vector<int>> candidates_;  // plain word to its label ids
  Vocabulary<std::u32string> homograph_vocabulary_;
};

}  // namespace tts::nlp
