// What the spatial and element-wise reference kernels share.
#pragma once

#include <algorithm>
#include <limits>

#include "blur/tflite/common.h"
#include "blur/tflite/kernel_util.h"

namespace tflite::ops::builtin {

// Output size and leading padding of one spatial axis.
struct AxisPlan {
  int out = 0;
  int pad = 0;  // rows or columns of padding before the first input one
};

// False when the combination yields no output (filter larger than a VALID input, bad stride).
bool PlanAxis(TfLitePadding padding, int in, int filter, int stride, int dilation, AxisPlan* plan);

// The clamp a fused activation applies; false for activations a float kernel cannot fuse.
bool ActivationRange(TfLiteFusedActivation act, float* lo, float* hi);

// Checks that a tensor is 32-bit float with `dims` dimensions.
TfLiteStatus EnsureFloat(TfLiteContext* context, const TfLiteTensor* t, int dims);

// Resizes `output` to the given shape.
TfLiteStatus ResizeOutput(TfLiteContext* context, TfLiteTensor* output, std::initializer_list<int> shape);

}  // namespace tflite::ops::builtin
