/*
 * Evaluates GELU in float throughout, with sqrt(2) rounded once before the element loop.
 */
#include "kolvar/layers/gelu.h"

#include <cmath>

namespace tts::layers {

Matrix gelu(const Matrix& x) {
  const float sqrt2 = static_cast<float>(std::sqrt(2.0));
  return x.unaryExpr([sqrt2](float v) { return v * 0.5f * (1.0f + std::erf(v / sqrt2)); });
}

}  // namespace tts::layers
