/*
 * Passes one frame through three linear layers, with dropout after each ReLU; the flag given at
 * construction, not the probability, decides whether dropout runs.
 */
#include "kolvar/model/tacotron2_prenet.h"

#include <limits>
#include <random>

namespace tts::model {

void dropout(layers::Vector& x, float p, bool apply) {
  if (!apply) return;
  std::random_device source;
  std::mt19937 generator(source());
  const float keep = static_cast<float>(1.0 - double{p});
  // p = 0.5 gives keep 0.5 and scale 2, which preserves the expected value; p = 1 gives keep 0,
  // where the guard avoids a division by zero.
  const float scale = keep == 0.0f ? 0.0f : static_cast<float>(1.0 / double{keep});
  for (float& v : x) {
    // u lies in [0, 1), so keep 1 retains every value and keep 0 none.
    const double u = std::generate_canonical<double, std::numeric_limits<double>::digits>(generator);
    v = u < keep ? v * scale : 0.0f;
  }
}

Tacotron2Prenet::Tacotron2Prenet(int in_dim, int prenet_dim, float dropout, bool force_dropout)
    : dropout_(dropout), force_dropout_(force_dropout) {
  layers_.emplace_back(in_dim, prenet_dim, false);
  layers_.emplace_back(prenet_dim, prenet_dim, false);
  layers_.emplace_back(prenet_dim, prenet_dim, false);
}

layers::Vector Tacotron2Prenet::forward(const layers::Vector& frame) const {
  layers::Matrix x = frame.transpose();
  for (const layers::Linear& layer : layers_) {
    layers::Vector y = layer.forward(x).cwiseMax(0.0f).transpose();
    dropout(y, dropout_, force_dropout_);
    x = y.transpose();
  }
  return x.transpose();
}

void Tacotron2Prenet::load(io::ParameterDict& parameters) {
  for (size_t k = 0; k < layers_.size(); ++k) {
    // Tensor names count from 1, the vector from 0.
    layers_[k].load(parameters, "decoder.prenet.linear_" + std::to_string(k + 1) + ".linear.");
  }
}

}  // namespace tts::model
