/*
 * Computes one encoder layer as two blocks. The attention block mixes information between pieces,
 * and the feed-forward block then widens and narrows each row. Both end by projecting to the
 * hidden size, adding the block's own input and normalising the sum, which is why the output
 * classes take two matrices. Weight names follow the nesting: each class appends its part to the
 * prefix and passes it down.
 */
#include "kolvar/nlp_models/bert_layer.h"

#include <stdexcept>

#include "kolvar/layers/gelu.h"
#include "kolvar/layers/scaled_dot_product_attention.h"

namespace tts::model {

// Members initialise in declaration order, and the total width A is computed from the two fields
// declared before it, then sizes the projections. H 768 with 12 heads gives a head size of 64 and
// A 768. The division rounds down, so the head count must divide H evenly for A to equal the H
// columns that BertSelfOutput's projection takes.
BertSelfAttention::BertSelfAttention(const BertConfig& config)
    : num_attention_heads_(config.num_attention_heads),
      attention_head_size_(config.hidden_size / config.num_attention_heads),
      all_head_size_(num_attention_heads_ * attention_head_size_),
      query_(std::make_shared<layers::Linear>(config.hidden_size, all_head_size_, true)),
      key_(std::make_shared<layers::Linear>(config.hidden_size, all_head_size_, true)),
      value_(std::make_shared<layers::Linear>(config.hidden_size, all_head_size_, true)) {}

layers::Matrix BertSelfAttention::forward(const layers::Matrix& x) const {
  // All three projections read the same x, which makes this self-attention.
  return layers::scaled_dot_product_attention(query_->forward(x), key_->forward(x), value_->forward(x),
                                              num_attention_heads_);
}

void BertSelfAttention::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  query_->load(dict, prefix + "query.");
  key_->load(dict, prefix + "key.");
  value_->load(dict, prefix + "value.");
}

BertSelfOutput::BertSelfOutput(const BertConfig& config)
    : dense_(std::make_shared<layers::Linear>(config.hidden_size, config.hidden_size, true)),
      layer_norm_(std::make_shared<layers::LayerNorm>(config.hidden_size, config.layer_norm_eps, true)) {}

layers::Matrix BertSelfOutput::forward(const layers::Matrix& context, const layers::Matrix& input) const {
  // The sum needs both sides to be [n x H]. Normalising comes after the addition; swapping the two
  // would compute a different function from the same weights.
  return layer_norm_->forward(dense_->forward(context) + input);
}

void BertSelfOutput::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  dense_->load(dict, prefix + "dense.");
  layer_norm_->load(dict, prefix + "LayerNorm.");
}

BertAttention::BertAttention(const BertConfig& config)
    : self_(std::make_shared<BertSelfAttention>(config)), output_(std::make_shared<BertSelfOutput>(config)) {}

// x is used twice, as the source of the attention and as the residual added to its result.
layers::Matrix BertAttention::forward(const layers::Matrix& x) const { return output_->forward(self_->forward(x), x); }

void BertAttention::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  self_->load_weights(dict, prefix + "self.");
  output_->load_weights(dict, prefix + "output.");
}

BertIntermediate::BertIntermediate(const BertConfig& config)
    : dense_(std::make_shared<layers::Linear>(config.hidden_size, config.intermediate_size, true)),
      hidden_act_(config.hidden_act) {}

layers::Matrix BertIntermediate::forward(const layers::Matrix& x) const {
  layers::Matrix g = dense_->forward(x);
  // The match is exact, so "GELU" is refused as well.
  if (hidden_act_ != "gelu") throw std::runtime_error("Unsupported activation function: " + hidden_act_);
  return layers::gelu(g);
}

void BertIntermediate::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  dense_->load(dict, prefix + "dense.");
}

BertOutput::BertOutput(const BertConfig& config)
    : dense_(std::make_shared<layers::Linear>(config.intermediate_size, config.hidden_size, true)),
      layer_norm_(std::make_shared<layers::LayerNorm>(config.hidden_size, config.layer_norm_eps, true)) {}

layers::Matrix BertOutput::forward(const layers::Matrix& hidden, const layers::Matrix& input) const {
  // The projection narrows the hidden rows from the intermediate width back to H, without which
  // the residual could not be added.
  return layer_norm_->forward(dense_->forward(hidden) + input);
}

void BertOutput::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  dense_->load(dict, prefix + "dense.");
  layer_norm_->load(dict, prefix + "LayerNorm.");
}

BertLayer::BertLayer(const BertConfig& config)
    : attention_(std::make_shared<BertAttention>(config)),
      intermediate_(std::make_shared<BertIntermediate>(config)),
      output_(std::make_shared<BertOutput>(config)) {}

layers::Matrix BertLayer::forward(const layers::Matrix& x) const {
  // Held in a variable because the feed-forward block needs it twice: as its input and as its
  // residual. Adding x there instead would bypass the attention block's output.
  const layers::Matrix attended = attention_->forward(x);
  return output_->forward(intermediate_->forward(attended), attended);
}

void BertLayer::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  attention_->load_weights(dict, prefix + "attention.");
  intermediate_->load_weights(dict, prefix + "intermediate.");
  // This "output." sits beside the one inside "attention.": the two dense weights are
  // "attention.output.dense." and "output.dense." under the layer's prefix.
  output_->load_weights(dict, prefix + "output.");
}

}  // namespace tts::model
