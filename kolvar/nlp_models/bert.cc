#include "kolvar/nlp_models/bert.h"

namespace tts::model {

BertEncoder::BertEncoder(const BertConfig& config) {
  layer_.reserve(static_cast<size_t>(std::max(config.num_hidden_layers, 0)));
  for (int i = 0; i < config.num_hidden_layers; ++i) layer_.emplace_back(config);
}

layers::Matrix BertEncoder::forward(const layers::Matrix& x) const {
  layers::Matrix y = x;
  for (const BertLayer& layer : layer_) y = layer.forward(y);
  return y;
}

void BertEncoder::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  for (size_t i = 0; i < layer_.size(); ++i) layer_[i].load_weights(dict, prefix + "layer." + std::to_string(i) + ".");
}

Bert::Bert(const BertConfig& config)
    : config_(config),
      embeddings_(std::make_shared<BertEmbeddings>(config)),
      encoder_(std::make_shared<BertEncoder>(config)) {}

layers::Matrix Bert::forward(const std::vector<int>& ids) const { return encoder_->forward(embeddings_->forward(ids)); }

void Bert::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  embeddings_->load_weights(dict, prefix + "embeddings.");
  encoder_->load_weights(dict, prefix + "encoder.");
}

}  // namespace tts::model
