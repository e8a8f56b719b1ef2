#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kolvar/io/model_reader.h"
#include "kolvar/nlp_models/bert.h"

namespace tts::model {

// BERT with a linear head: one raw logit per label for every piece.
// Immutable after loading; forward may run on any thread.
class BertForTokenClassification {
 public:
  // A missing "id2label" is std::runtime_error with an empty message, a key
  // that is no integer the conversion's error. The label ids must be exactly
  // 0 .. labels - 1 (they index the classifier's columns), else TTSException.
  explicit BertForTokenClassification(const BertConfig& config);

  // dir + "/config.json" and dir + "/model.safetensors"; tensors no layer
  // asks for are ignored.
  static std::shared_ptr<BertForTokenClassification> load(const io::ModelReader& reader, const std::string& dir);
  void load_weights(io::ParameterDict& dict);

  // [n x labels]. More pieces than max_position_embeddings is TTSException:
  // positions past the table have no embedding.
  layers::Matrix forward(const std::vector<int>& ids) const;

  const std::unordered_map<int, std::string>& id2label() const { return id2label_; }
  const BertConfig& config() const { return config_; }

 private:
  std::unordered_map<int, std::string> id2label_;
  std::shared_ptr<Bert> bert_;
  std::shared_ptr<layers::Linear> classifier_;
  BertConfig config_;
};

}  // namespace tts::model
