// Shapes and parameter records of the reference kernels.
#pragma once

#include <cstdint>

#include "blur/tflite/common.h"

namespace tflite {

// A tensor shape of up to 6 dimensions, by value.
class RuntimeShape {
 public:
  static constexpr int kMaxDims = 6;
  RuntimeShape() = default;
  explicit RuntimeShape(const TfLiteIntArray* dims);
  int DimensionsCount() const { return size_; }
  int32_t Dims(int i) const { return dims_[i]; }
  int64_t FlatSize() const;

 private:
  int size_ = 0;
  int32_t dims_[kMaxDims] = {};
};

inline RuntimeShape GetTensorShape(const TfLiteTensor* t) { return RuntimeShape(t->dims); }

struct PaddingValues {
  int16_t width = 0;
  int16_t height = 0;
};

struct ConvParams {
  PaddingValues padding_values;
  int16_t stride_width = 1;
  int16_t stride_height = 1;
  int16_t dilation_width_factor = 1;
  int16_t dilation_height_factor = 1;
  float float_activation_min = 0;
  float float_activation_max = 0;
};

}  // namespace tflite
