#pragma once

#include <utility>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/conv1d.h"
#include "kolvar/layers/linear.h"

namespace tts::model {

// Location-sensitive attention: energies from the query, the processed
// memory and a convolution of the attention history, softmax over every
// symbol (no mask), context as the weighted sum of the memory rows.
class Tacotron2Attention {
 public:
  Tacotron2Attention(int query_dim, int memory_dim, int attn_dim, int location_dim, int location_kernel);

  // (weights [N], context [M]) for query [Q], memory [N x M], processed
  // memory [N x A] and history [N x 2] (column 0 cumulative weights, column
  // 1 the previous step's). Needs N >= 1.
  std::pair<layers::Vector, layers::Vector> forward(const layers::Vector& query, const layers::Matrix& memory,
                                                    const layers::Matrix& processed_memory,
                                                    const layers::Matrix& history) const;
  // Memory layer over [N x M]; done once per sentence, not per step.
  layers::Matrix process_memory(const layers::Matrix& memory) const { return memory_layer_.forward(memory); }
  // prefix + "q_linear.linear.", "m_linear.linear.", "s_linear.linear.",
  // "location_layer.linear.linear.", "location_layer.conv.conv.".
  void load(io::ParameterDict& parameters, const std::string& prefix);

 private:
  layers::Linear query_layer_;
  layers::Linear memory_layer_;
  layers::Linear score_layer_;
  layers::Conv1D location_conv_;
  layers::Linear location_layer_;
};

}  // namespace tts::model
