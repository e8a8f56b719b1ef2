/*
 * Passes the embedded symbols through each convolution, its normaliser and a ReLU in turn, then
 * lets the LSTM read the result in both directions.
 */
#include "kolvar/model/tacotron2_encoder.h"

namespace tts::model {

// width must be even, since the two directions together give 2 x (width / 2) columns: 4 for a
// width of 5.
Tacotron2Encoder::Tacotron2Encoder(int width, int num_convolutions, const std::string& norm)
    : norms_(norm, std::vector<int>(num_convolutions, width)), lstm_(width, width / 2, 1, true) {
  // Padding 5 / 2 = 2 at each end makes up for the 4 rows a kernel of 5 takes away.
  for (int i = 0; i < num_convolutions; ++i) convs_.emplace_back(width, width, kKernel, 1, kKernel / 2, 1, true, 1);
}

layers::Matrix Tacotron2Encoder::forward(const layers::Matrix& embedded) const {
  layers::Matrix x = embedded;
  for (size_t i = 0; i < convs_.size(); ++i) {
    x = convs_[i].forward(x);
    norms_.apply(static_cast<int>(i), x);
    x = x.cwiseMax(0.0f);
  }
  return std::get<0>(lstm_.forward(x));
}

void Tacotron2Encoder::load(io::ParameterDict& parameters) {
  for (size_t i = 0; i < convs_.size(); ++i) convs_[i].load(parameters, "encoder.convs." + std::to_string(i) + ".conv.");
  norms_.load(parameters, [](int i) { return "encoder.bns." + std::to_string(i) + "."; });
  lstm_.load(parameters, "encoder.lstm.");
}

}  // namespace tts::model
