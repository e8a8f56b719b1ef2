#pragma once

#include "kolvar/layers/matrix.h"

namespace tts::layers {

// Element-wise steps between the layers' products, in the instruction-set
// build the product uses (product_build()). None allocates unless y must
// change its shape.

// y = x where x >= 0, slope x below; y is resized to x's shape and may be x.
void leaky_relu(const Matrix& x, float slope, Matrix& y);
// y += x; std::invalid_argument when the shapes differ.
void add_to(Matrix& y, const Matrix& x);
// Every row of y gains `row` (a bias per column); std::invalid_argument when
// its length is not y's width.
void add_to_rows(Eigen::Ref<Matrix> y, const Vector& row);

}  // namespace tts::layers
