// Sizes of tensor elements and shapes, checked against overflow.
#pragma once

#include <cstddef>

#include "blur/tflite/common.h"

namespace tflite {

// Bytes of one element; 0 for types without a fixed size.
size_t TypeSize(TfLiteType type);
// True when every dimension is >= 0, there are at most 6, and the tensor
// stays under 2 GiB.
bool ValidShape(const int* dims, int size, TfLiteType type);
// Bytes of a tensor of a valid shape.
size_t TensorBytes(const TfLiteIntArray* dims, TfLiteType type);

}  // namespace tflite
