/*
 * Holds the encoder and the single decoding step of the phonemizer. The encoder turns L input ids
 * into an [L x E] memory; the caller projects that into keys and then calls step() repeatedly,
 * passing back the hidden state and the chosen symbol. Neither class keeps decoding state between
 * calls, only its layers, which load_weights() must fill first.
 */
#include "kolvar/nlp_models/phonemizer_network.h"

#include "kolvar/layers/softmax.h"

namespace tts::model {

// The outputs of both directions stand side by side, so two halves of emb_dim restore the full
// width.
PhonemizerEncoder::PhonemizerEncoder(int input_symbols, int emb_dim)
    : in_emb_(std::make_shared<layers::Embedding>(input_symbols, emb_dim)),
      rnn_(std::make_shared<layers::GRU>(emb_dim, emb_dim / 2, 1, true)) {}

layers::Matrix PhonemizerEncoder::forward(const std::vector<int>& ids) const {
  const layers::IntVector x = Eigen::Map<const Eigen::VectorXi>(ids.data(), static_cast<Eigen::Index>(ids.size()));
  return std::get<0>(rnn_->forward(in_emb_->forward(x)));
}

void PhonemizerEncoder::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  in_emb_->load(dict, prefix + "in_emb.");
  rnn_->load(dict, prefix + "rnn.");
}

PhonemizerDecoder::PhonemizerDecoder(int output_symbols, int emb_dim, int attn_dim)
    : in_emb_(std::make_shared<layers::Embedding>(output_symbols, emb_dim)),
      rnn_(std::make_shared<layers::GRUCell>(2 * emb_dim, emb_dim)),
      q_(std::make_shared<layers::Linear>(emb_dim, attn_dim, true)),
      v_(std::make_shared<layers::Linear>(attn_dim, 1, false)),
      out_(std::make_shared<layers::Linear>(emb_dim, output_symbols, true)),
      emb_dim_(emb_dim) {}

std::pair<layers::Vector, layers::Vector> PhonemizerDecoder::step(int previous, const layers::Matrix& memory,
                                                                  const layers::Matrix& keys,
                                                                  const layers::Vector& hidden) const {
  const layers::Matrix embedded = in_emb_->forward(layers::IntVector::Constant(1, previous));
  const layers::Matrix query = q_->forward(hidden.transpose());
  // The one query row is added to each of the L key rows, giving energies of [L x A].
  const layers::Matrix energies = (keys.rowwise() + query.row(0)).array().tanh().matrix();
  // Normalised down the L input positions, so the weights of one step sum to one.
  const layers::Matrix weights = layers::softmax(v_->forward(energies), 0);
  layers::Vector input(2 * emb_dim_);
  input.head(emb_dim_) = embedded.row(0).transpose();
  // The context is the weighted sum of the memory rows: with weights 0.25 and 0.75 it is a quarter
  // of the first row plus three quarters of the second.
  input.tail(emb_dim_).noalias() = memory.transpose() * weights.col(0);
  layers::Vector next = rnn_->forward(input, hidden);
  layers::Vector logits = out_->forward(next.transpose()).row(0).transpose();
  return {std::move(next), std::move(logits)};
}

void PhonemizerDecoder::load_weights(io::ParameterDict& dict, const std::string& prefix) {
  in_emb_->load(dict, prefix + "in_emb.");
  q_->load(dict, prefix + "q.");
  v_->load(dict, prefix + "v.");
  out_->load(dict, prefix + "out.");
  rnn_->load(dict, prefix + "rnn.");
}

}  // namespace tts::model
