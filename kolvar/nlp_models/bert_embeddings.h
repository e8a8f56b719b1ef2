#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/embedding.h"
#include "kolvar/layers/layer_norm.h"
#include "kolvar/nlp_models/bert_config.h"

namespace tts::model {

// Word, token type (always 0) and absolute position embeddings, summed and
// normalised.
class BertEmbeddings {
 public:
  explicit BertEmbeddings(const BertConfig& config);
  // Refuses tables under `prefix` whose sizes differ from the configuration's,
  // before tables of those sizes are allocated. Marks nothing used.
  static void check_weight_shapes(const BertConfig& config, const io::ParameterDict& dict, const std::string& prefix);

  // [n x H]. Ids and positions outside their tables are
  // std::invalid_argument (the caller bounds n by max_position_embeddings).
  layers::Matrix forward(const std::vector<int>& ids) const;
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  std::shared_ptr<layers::Embedding> word_embeddings_;
  std::shared_ptr<layers::Embedding> position_embeddings_;
  std::shared_ptr<layers::Embedding> token_type_embeddings_;
  std::shared_ptr<layers::LayerNorm> layer_norm_;
};

}  // namespace tts::model
