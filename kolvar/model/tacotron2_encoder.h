#pragma once

#include <string>
#include <vector>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/conv1d.h"
#include "kolvar/layers/lstm.h"
#include "kolvar/model/tacotron2_conv_norms.h"

namespace tts::model {

// The acoustic model builds its encoder with this many convolutions.
inline constexpr int kTacotron2EncoderConvolutions = 3;

// Three length-keeping convolutions (normalised, ReLU) and a bidirectional
// LSTM of width / 2 per direction over the embedded symbols.
class Tacotron2Encoder {
 public:
  static constexpr int kKernel = 5;  // every convolution; padding kKernel / 2 keeps the length

  Tacotron2Encoder(int width, int num_convolutions, const std::string& norm);

  // [N x width] -> [N x width]; N may be 1.
  layers::Matrix forward(const layers::Matrix& embedded) const;
  // "encoder.convs." i ".conv.", "encoder.bns." i "." and "encoder.lstm.".
  void load(io::ParameterDict& parameters);

 private:
  std::vector<layers::Conv1D> convs_;
  Tacotron2ConvNorms norms_;
  layers::LSTM lstm_;
};

}  // namespace tts::model
