/*
 * Looks up one table row per id, after load has filled the table.
 */
#include "kolvar/layers/embedding.h"

namespace tts::layers {

Embedding::Embedding(int num_embeddings, int embedding_dim)
    : table_(checked_size(num_embeddings, embedding_dim), checked_size(embedding_dim)) {}

Matrix Embedding::forward(const IntVector& ids) const {
  // The ids are all checked before the result is allocated, so a bad id anywhere throws without
  // partial work.
  for (int32_t id : ids) {
    if (id < 0 || id >= table_.rows()) throw std::invalid_argument("Embedding id out of range");
  }
  Matrix y(ids.size(), table_.cols());
  for (Eigen::Index i = 0; i < ids.size(); ++i) y.row(i) = table_.row(ids[i]);
  return y;
}

void Embedding::load(io::ParameterDict& dict, std::string prefix) {
  io::load_matrix(dict.get(prefix + "weight"), target(table_));
}

}  // namespace tts::layers
