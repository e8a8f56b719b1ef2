/*
 * Turns piece ids into the encoder's input by looking each piece up in three tables, adding the
 * rows and normalising the sum. Row i of the result belongs to piece i. The shape check is static
 * so that it can run on the configuration and the dictionary alone, before an object exists.
 */
#include "kolvar/nlp_models/bert_embeddings.h"

#include "kolvar/io/configured_shape.h"

namespace tts::model {

BertEmbeddings::BertEmbeddings(const BertConfig& config)
    : word_embeddings_(std::make_shared<layers::Embedding>(config.vocab_size, config.hidden_size)),
      position_embeddings_(std::make_shared<layers::Embedding>(config.max_position_embeddings, config.hidden_size)),
      token_type_embeddings_(std::make_shared<layers::Embedding>(config.type_vocab_size, config.hidden_size)),
      layer_norm_(std::make_shared<layers::LayerNorm>(config.hidden_size, config.layer_norm_eps, true)) {}

void BertEmbeddings::check_weight_shapes(const BertConfig& config, const io::ParameterDict& dict,
                                         const std::string& prefix) {
  // The width is the second dimension of all three tables; the rows are added together, so it has
  // to agree everywhere.
  const io::ConfiguredDim hidden{config.hidden_size, "hidden_size"};
  io::check_configured_shape(dict, prefix + "word_embeddings.weight", {{config.vocab_size, "vocab_size"}, hidden});
  io::check_configured_shape(dict, prefix + "position_embeddings.weight",
                             {{config.max_position_embeddings, "max_position_embeddings"}, hidden});
  io::check_configured_shape(dict, prefix + "token_type_embeddings.weight",
                             {{config.type_vocab_size, "type_vocab_size"}, hidden});
}

layers::Matrix BertEmbeddings::forward(const std::vector<int>& ids) const {
  const auto n = static_cast<Eigen::Index>(ids.size());
  // The map only views the ids; the cast result is stored in the vector's own memory.
  const layers::IntVector words = Eigen::Map<const Eigen::VectorXi>(ids.data(), n).cast<int32_t>();
  layers::Matrix x = word_embeddings_->forward(words);
  // The zero vector selects row 0 for each piece, as there is just one segment.
  x += token_type_embeddings_->forward(layers::IntVector::Zero(n));
  // Three pieces get positions 0, 1 and 2, so the last index is n - 1 and n may equal the number
  // of rows in the position table.
  x += position_embeddings_->forward(layers::IntVector::LinSpaced(n, 0, static_cast<int32_t>(n - 1)));
  return layer_norm_->forward(x);
}

void BertEmbeddings::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  word_embeddings_->load(dict, prefix + "word_embeddings.");
  position_embeddings_->load(dict, prefix + "position_embeddings.");
  token_type_embeddings_->load(dict, prefix + "token_type_embeddings.");
  layer_norm_->load(dict, prefix + "LayerNorm.");
}

}  // namespace tts::model
