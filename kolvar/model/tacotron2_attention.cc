/*
 * Scores every symbol against the decoder's query and returns the weights with the context they
 * select. The three energy terms, from query, memory and history, are brought to the same width so
 * they can be summed before tanh and scoring. The memory term comes in ready-made from
 * process_memory, so it must belong to the same memory that is passed beside it.
 */
#include "kolvar/model/tacotron2_attention.h"

#include "kolvar/layers/softmax.h"

namespace tts::model {

// The convolution's two input channels are the two history columns. A kernel of 31 pads 15 on each
// side, so N rows stay N and line up with the processed memory.
Tacotron2Attention::Tacotron2Attention(int query_dim, int memory_dim, int attn_dim, int location_dim,
                                       int location_kernel)
    : query_layer_(query_dim, attn_dim, false),
      memory_layer_(memory_dim, attn_dim, false),
      score_layer_(attn_dim, 1, false),
      location_conv_(2, location_dim, location_kernel, 1, location_kernel / 2, 1, false, 1),
      location_layer_(location_dim, attn_dim, false) {}

std::pair<layers::Vector, layers::Vector> Tacotron2Attention::forward(const layers::Vector& query,
                                                                      const layers::Matrix& memory,
                                                                      const layers::Matrix& processed_memory,
                                                                      const layers::Matrix& history) const {
  const layers::Matrix q = query_layer_.forward(query.transpose());
  layers::Matrix energies = location_layer_.forward(location_conv_.forward(history));
  energies += processed_memory;
  // The query has a single row, which is added to every symbol's energies.
  energies.rowwise() += q.row(0);
  energies = energies.array().tanh().matrix();
  const layers::Vector weights = layers::softmax(layers::Vector(score_layer_.forward(energies).col(0)));
  // [M x N] times [N]: each memory row counts by its symbol's weight.
  layers::Vector context = memory.transpose() * weights;
  return {weights, context};
}

void Tacotron2Attention::load(io::ParameterDict& parameters, const std::string& prefix) {
  query_layer_.load(parameters, prefix + "q_linear.linear.");
  memory_layer_.load(parameters, prefix + "m_linear.linear.");
  score_layer_.load(parameters, prefix + "s_linear.linear.");
  location_layer_.load(parameters, prefix + "location_layer.linear.linear.");
  location_conv_.load(parameters, prefix + "location_layer.conv.conv.");
}

}  // namespace tts::model
