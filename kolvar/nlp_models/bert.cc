/*
 * Carries one piece sequence through the embeddings and then through the encoder layers in order,
 * each layer fed the output of the one before. The encoder holds no layers until load_weights
 * builds them from the configured count; before that its forward hands its input back unchanged.
 */
#include "kolvar/nlp_models/bert.h"

#include "kolvar/io/tts_exception.h"

namespace tts::model {

BertEncoder::BertEncoder(const BertConfig& config) : config_(config) {}

layers::Matrix BertEncoder::forward(const layers::Matrix& x) const {
  layers::Matrix y = x;
  for (const BertLayer& layer : layer_) y = layer.forward(y);
  return y;
}

void BertEncoder::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  // Loading a second time replaces the stack; without this the new layers would be appended behind
  // the old ones.
  layer_.clear();
  for (int i = 0; i < config_.num_hidden_layers; ++i) {
    const std::string layer_prefix = prefix + "layer." + std::to_string(i) + ".";
    if (!dict.contains(layer_prefix + "attention.self.query.weight")) throw TTSException("Parameter not found.");
    layer_.emplace_back(config_);
    layer_.back().load_weights(dict, layer_prefix);
  }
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
