#pragma once

#include "kolvar/layers/matrix.h"

namespace tts::model {

// x for x >= 0, slope x below; 0 stays 0.
inline void leaky_relu_inplace(layers::Matrix& x, float slope) {
  x = (x.array() < 0.0f).select(x.array() * slope, x.array()).matrix();
}

inline layers::Matrix leaky_relu(const layers::Matrix& x, float slope) {
  return (x.array() < 0.0f).select(x.array() * slope, x.array()).matrix();
}

}  // namespace tts::model
