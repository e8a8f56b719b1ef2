#pragma once

#include "kolvar/layers/matrix.h"

namespace tts::layers {

// Exact error-function form x * 0.5 * (1 + erf(x / sqrt(2))), element-wise,
// in single precision.
Matrix gelu(const Matrix& x);

}  // namespace tts::layers
