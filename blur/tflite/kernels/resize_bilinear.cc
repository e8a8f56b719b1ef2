// RESIZE_BILINEAR, float: input [N,H,W,C] and a constant int32 size [2]
// (new height, new width).
#include <cmath>

#include "blur/tflite/kernels/builtin_kernels.h"
#include "blur/tflite/kernels/kernel_common.h"

namespace tflite::ops::builtin {
namespace {

// The output shape is fixed here from the size tensor's values, which are already readable because
// the tensor is constant. Eval then takes the size from the output and does not read that tensor
// again.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteResizeBilinearParams*>(node->builtin_data);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* size = GetInput(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE_OK(context, EnsureFloat(context, input, 4));
  TF_LITE_ENSURE(context, size != nullptr);
  TF_LITE_ENSURE_EQ(context, size->type, kTfLiteInt32);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumDimensions(size), 1);
  TF_LITE_ENSURE_EQ(context, SizeOfDimension(size, 0), 2);
  // A computed size would make the output shape depend on the data.
  TF_LITE_ENSURE(context, size->allocation_type == kTfLiteMmapRo);
  TF_LITE_ENSURE(context, output != nullptr);
  TF_LITE_ENSURE_EQ(context, output->type, kTfLiteFloat32);
  // The two options define different coordinate mappings, so setting both is refused. Missing
  // options mean that both are off.
  TF_LITE_ENSURE(context, !(params != nullptr && params->align_corners && params->half_pixel_centers));
  const int nh = size->data.i32[0], nw = size->data.i32[1];
  // Scale divides by these values, so zero has to be ruled out first.
  TF_LITE_ENSURE(context, nh > 0 && nw > 0);
  return ResizeOutput(context, output,
                      {SizeOfDimension(input, 0), nh, nw, SizeOfDimension(input, 3)});
}

// Source coordinate of output index `i` and its two neighbours.
struct Tap {
  // Indices of the lower and upper source cell, both kept inside the axis. They are equal at the
  // borders and when the coordinate is a whole number.
  int lo, hi;
  float frac;
};

// With in = 2 and scale 0.5, half-pixel index 1 maps to 1.5 * 0.5 - 0.5 = 0.25, giving cells 0 and
// 1 with frac 0.25. Index 0 maps to -0.25: both cells become 0 and frac is -0.25, which does no
// harm because the two weights still add up to 1 on the same cell.
Tap MakeTap(int i, float scale, bool half_pixel, int in) {
  const float s = half_pixel ? (static_cast<float>(i) + 0.5f) * scale - 0.5f : static_cast<float>(i) * scale;
  const int lo = std::max(static_cast<int>(std::floor(s)), 0);
  // At the far edge the upper neighbour would lie outside: in the same example index 3 maps to
  // 1.25, whose ceiling 2 is cut to 1.
  const int hi = std::min(static_cast<int>(std::ceil(s)), in - 1);
  return Tap{std::min(lo, in - 1), hi, s - static_cast<float>(lo)};
}

float Scale(int in, int out, bool align_corners) {
  // Aligned corners map the last output index onto the last input index: 4 cells to 7 gives 3 / 6
  // = 0.5, and index 6 lands on 3. A single output cell would divide by zero, so it takes the
  // plain ratio.
  return align_corners && out > 1 ? static_cast<float>(in - 1) / static_cast<float>(out - 1)
                                  : static_cast<float>(in) / static_cast<float>(out);
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteResizeBilinearParams*>(node->builtin_data);
  const bool align = params != nullptr && params->align_corners;
  const bool half = params != nullptr && params->half_pixel_centers;
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const int batches = SizeOfDimension(input, 0), ih = SizeOfDimension(input, 1),
            iw = SizeOfDimension(input, 2), ch = SizeOfDimension(input, 3);
  const int oh = SizeOfDimension(output, 1), ow = SizeOfDimension(output, 2);
  const float sh = Scale(ih, oh, align), sw = Scale(iw, ow, align);
  for (int b = 0; b < batches; ++b) {
    const float* in = input->data.f + int64_t{b} * ih * iw * ch;
    for (int y = 0; y < oh; ++y) {
      // The vertical tap depends only on y, so it is computed once per row.
      const Tap ty = MakeTap(y, sh, half, ih);
      for (int x = 0; x < ow; ++x) {
        const Tap tx = MakeTap(x, sw, half, iw);
        const float* p00 = in + (int64_t{ty.lo} * iw + tx.lo) * ch;
        const float* p01 = in + (int64_t{ty.lo} * iw + tx.hi) * ch;
        const float* p10 = in + (int64_t{ty.hi} * iw + tx.lo) * ch;
        const float* p11 = in + (int64_t{ty.hi} * iw + tx.hi) * ch;
        float* o = output->data.f + ((int64_t{b} * oh + y) * ow + x) * ch;
        for (int c = 0; c < ch; ++c) {
          // The four weights are products of the vertical and horizontal shares and add up to 1.
          // Fractions 0.25 down and 0.5 across give 0.375 to each upper cell and 0.125 to each
          // lower one.
          o[c] = p00[c] * (1 - ty.frac) * (1 - tx.frac) + p10[c] * ty.frac * (1 - tx.frac) +
                 p01[c] * (1 - ty.frac) * tx.frac + p11[c] * ty.frac * tx.frac;
        }
      }
    }
  }
  return kTfLiteOk;
}

}  // namespace

const TfLiteRegistration* Register_RESIZE_BILINEAR() {
  static const TfLiteRegistration r = {nullptr, nullptr, Prepare, Eval, nullptr, 0, nullptr, 0};
  return &r;
}

}  // namespace tflite::ops::builtin
