/*
 * Computes a correction for a block of frames; each layer is normalised before its tanh, and the
 * last has no tanh, so the correction is not confined to -1..1.
 */
#include "kolvar/model/tacotron2_postnet.h"

namespace tts::model {

Tacotron2Postnet::Tacotron2Postnet(int frame_width, int channels, const std::string& norm)
    : norms_(norm, {channels, channels, channels, channels, frame_width}) {
  // With frame_width 80 and channels 512 the layers run 80 to 512, three times 512 to 512, then
  // 512 to 80; the outputs must match the widths given to norms_.
  for (int i = 0; i < kLayers; ++i) {
    const int in = i == 0 ? frame_width : channels;
    const int out = i == kLayers - 1 ? frame_width : channels;
    convs_.emplace_back(in, out, kKernel, 1, kKernel / 2, 1, true, 1);
  }
}

layers::Matrix Tacotron2Postnet::forward(const layers::Matrix& frames) const {
  layers::Matrix x = frames;
  for (int i = 0; i < kLayers; ++i) {
    x = convs_[i].forward(x);
    norms_.apply(i, x);
    if (i < kLayers - 1) x = x.array().tanh().matrix();
  }
  return x;
}

void Tacotron2Postnet::load(io::ParameterDict& parameters) {
  for (int i = 0; i < kLayers; ++i) convs_[i].load(parameters, "postnet.layers." + std::to_string(i) + ".0.conv.");
  norms_.load(parameters, [](int i) { return "postnet.layers." + std::to_string(i) + ".1."; });
}

}  // namespace tts::model
