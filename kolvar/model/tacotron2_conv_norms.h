#pragma once

#include <string>
#include <vector>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/batch_norm.h"
#include "kolvar/layers/layer_norm.h"

namespace tts::model {

// The normalisation after each convolution of a Tacotron2 stack: batch
// normalisation for "bn", layer normalisation for "layernorm" (compared
// exactly), none for any other text. Entry i follows convolution i.
class Tacotron2ConvNorms {
 public:
  Tacotron2ConvNorms(const std::string& norm, const std::vector<int>& features);

  // x unchanged when the stack has no normalisation.
  void apply(int i, layers::Matrix& x) const;
  // name_of(i) is the prefix of entry i's tensors.
  template <typename Name>
  void load(io::ParameterDict& parameters, Name name_of) {
    for (size_t i = 0; i < batch_.size(); ++i) batch_[i].load(parameters, name_of(static_cast<int>(i)));
    for (size_t i = 0; i < layer_.size(); ++i) layer_[i].load(parameters, name_of(static_cast<int>(i)));
  }

 private:
  std::vector<layers::BatchNorm> batch_;
  std::vector<layers::LayerNorm> layer_;
};

}  // namespace tts::model
