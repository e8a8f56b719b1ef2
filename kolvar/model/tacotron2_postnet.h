#pragma once

#include <string>
#include <vector>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/conv1d.h"
#include "kolvar/model/tacotron2_conv_norms.h"

namespace tts::model {

// Five convolutions (frames -> channels -> frames), tanh after all but the
// last; its output is a residual the caller adds to the frames.
class Tacotron2Postnet {
 public:
  static constexpr int kLayers = 5;
  static constexpr int kKernel = 5;  // every convolution; padding kKernel / 2 keeps the length

  Tacotron2Postnet(int frame_width, int channels, const std::string& norm);

  // [T x frame_width] -> [T x frame_width]. Only the given frames take part,
  // zero-padded at both ends.
  layers::Matrix forward(const layers::Matrix& frames) const;
  // "postnet.layers." i ".0.conv." and "postnet.layers." i ".1.".
  void load(io::ParameterDict& parameters);

 private:
  std::vector<layers::Conv1D> convs_;
  Tacotron2ConvNorms norms_;
};

}  // namespace tts::model
