#pragma once

#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/matrix.h"

namespace tts::layers {

// Row i of the table is the vector of id i.
class Embedding {
 public:
  Embedding(int num_embeddings, int embedding_dim);

  // [ids x embedding_dim]. Ids come from model data, so each is checked:
  // std::invalid_argument "Embedding id out of range" outside [0, num_embeddings).
  Matrix forward(const IntVector& ids) const;
  // prefix + "weight" [num_embeddings, embedding_dim].
  void load(io::ParameterDict& dict, std::string prefix);

 private:
  Matrix table_;
};

}  // namespace tts::layers
