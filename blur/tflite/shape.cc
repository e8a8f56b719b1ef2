/*
 * Copies a dimension array, dropping what lies past kMaxDims, and multiplies the dimensions; with
 * none the product is 1.
 */
#include "blur/tflite/shape.h"

namespace tflite {

RuntimeShape::RuntimeShape(const TfLiteIntArray* dims) {
  size_ = dims->size < kMaxDims ? dims->size : kMaxDims;
  for (int i = 0; i < size_; ++i) dims_[i] = dims->data[i];
}

int64_t RuntimeShape::FlatSize() const {
  int64_t n = 1;
  for (int i = 0; i < size_; ++i) n *= dims_[i];
  return n;
}

}  // namespace tflite
