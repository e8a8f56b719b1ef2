#pragma once

#include "kolvar/layers/matrix.h"

namespace tts::layers {

// Along dim 1 every row sums to one, along dim 0 every column; any other dim
// is std::invalid_argument. Needs at least one entry along dim.
Matrix softmax(const Matrix& x, int dim);
// Needs at least one entry.
Vector softmax(const Vector& x);

}  // namespace tts::layers
