#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/embedding.h"
#include "kolvar/layers/gru.h"
#include "kolvar/layers/gru_cell.h"
#include "kolvar/layers/linear.h"

namespace tts::model {

// Input embedding and a bidirectional GRU of E / 2 units per direction.
class PhonemizerEncoder {
 public:
  PhonemizerEncoder(int input_symbols, int emb_dim);
  layers::Matrix forward(const std::vector<int>& ids) const;  // [L x E]
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  std::shared_ptr<layers::Embedding> in_emb_;
  std::shared_ptr<layers::GRU> rnn_;
};

// One greedy decoding step: additive attention over the encoder output with
// the previous hidden state as query, then a GRU cell on [embedding | context].
class PhonemizerDecoder {
 public:
  PhonemizerDecoder(int output_symbols, int emb_dim, int attn_dim);

  // (new hidden state [E], logits [V_out]). keys is the key layer of memory, [L x A].
  std::pair<layers::Vector, layers::Vector> step(int previous, const layers::Matrix& memory, const layers::Matrix& keys,
                                                 const layers::Vector& hidden) const;
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  std::shared_ptr<layers::Embedding> in_emb_;
  std::shared_ptr<layers::GRUCell> rnn_;
  std::shared_ptr<layers::Linear> q_;
  std::shared_ptr<layers::Linear> v_;
  std::shared_ptr<layers::Linear> out_;
  int emb_dim_;
};

}  // namespace tts::model
