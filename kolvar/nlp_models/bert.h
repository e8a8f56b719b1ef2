#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kolvar/nlp_models/bert_embeddings.h"
#include "kolvar/nlp_models/bert_layer.h"

namespace tts::model {

class BertEncoder {
 public:
  explicit BertEncoder(const BertConfig& config);
  layers::Matrix forward(const layers::Matrix& x) const;
  // Layer k under prefix + "layer." + k + "."; each layer is built only once
  // the dictionary holds its first weight, so a count the file does not back
  // costs nothing before "Parameter not found.".
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  BertConfig config_;
  std::vector<BertLayer> layer_;
};

// The encoder over one unpadded piece sequence.
class Bert {
 public:
  explicit Bert(const BertConfig& config);
  layers::Matrix forward(const std::vector<int>& ids) const;  // [n x H]
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  BertConfig config_;
  std::shared_ptr<BertEmbeddings> embeddings_;
  std::shared_ptr<BertEncoder> encoder_;
};

}  // namespace tts::model
