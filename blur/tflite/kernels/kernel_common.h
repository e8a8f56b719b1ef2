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

// Where a 2-D convolution's filter taps fall, for the convolution kernels.
struct ConvGeometry {
  int batches, in_h, in_w, in_c, filter_h, filter_w, out_h, out_w, out_c;
  int stride_h, stride_w, dilation_h, dilation_w;
  AxisPlan h, w;
  float lo, hi;  // fused activation clamp
};

ConvGeometry MakeConvGeometry(const TfLiteTensor* input, int filter_h, int filter_w, const TfLiteTensor* output,
                              TfLitePadding padding, int stride_h, int stride_w, int dilation_h,
                              int dilation_w, TfLiteFusedActivation act);

// For every output pixel: starts it from the bias (or 0), calls
// tap(out_pixel, in_pixel, ky, kx) for every filter tap inside the input,
// then clamps it.
template <class Tap>
void ForEachConvTap(const ConvGeometry& g, const float* input, const float* bias, float* output, Tap tap) {
  for (int b = 0; b < g.batches; ++b) {
    for (int y = 0; y < g.out_h; ++y) {
      for (int x = 0; x < g.out_w; ++x) {
        float* o = output + ((int64_t{b} * g.out_h + y) * g.out_w + x) * g.out_c;
        for (int c = 0; c < g.out_c; ++c) o[c] = bias != nullptr ? bias[c] : 0.0f;
        for (int ky = 0; ky < g.filter_h; ++ky) {
          const int sy = y * g.stride_h - g.h.pad + ky * g.dilation_h;
          if (sy < 0 || sy >= g.in_h) continue;
          for (int kx = 0; kx < g.filter_w; ++kx) {
            const int sx = x * g.stride_w - g.w.pad + kx * g.dilation_w;
            if (sx < 0 || sx >= g.in_w) continue;
            tap(o, input + ((int64_t{b} * g.in_h + sy) * g.in_w + sx) * g.in_c, ky, kx);
          }
        }
        for (int c = 0; c < g.out_c; ++c) o[c] = std::min(g.hi, std::max(g.lo, o[c]));
      }
    }
  }
}

// Output of the input's shape and float type, for element-wise operators.
TfLiteStatus PrepareSameShape(TfLiteContext* context, TfLiteNode* node, TfLiteType input_type);

// Resizes `output` to the given shape.
TfLiteStatus ResizeOutput(TfLiteContext* context, TfLiteTensor* output, std::initializer_list<int> shape);

}  // namespace tflite::ops::builtin
