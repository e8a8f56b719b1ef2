// AVERAGE_POOL_2D, float: the mean over the window's cells inside the input
// (padding cells are not counted).
#include "blur/tflite/kernels/builtin_kernels.h"
#include "blur/tflite/kernels/kernel_common.h"

namespace tflite::ops::builtin {
namespace {

// Checks all that Eval later takes for granted, then sizes the output from the two axis plans.
// Batch and channel counts pass through, as pooling works on each channel separately.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLitePoolParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE_OK(context, EnsureFloat(context, input, 4));
  TF_LITE_ENSURE(context, output != nullptr);
  TF_LITE_ENSURE_EQ(context, output->type, kTfLiteFloat32);
  float lo, hi;
  TF_LITE_ENSURE(context, ActivationRange(params->activation, &lo, &hi));
  AxisPlan h, w;
  // The final 1 is the dilation: pooling windows have no gaps between their cells.
  TF_LITE_ENSURE(context, PlanAxis(params->padding, SizeOfDimension(input, 1), params->filter_height,
                                   params->stride_height, 1, &h));
  TF_LITE_ENSURE(context, PlanAxis(params->padding, SizeOfDimension(input, 2), params->filter_width,
                                   params->stride_width, 1, &w));
  return ResizeOutput(context, output,
                      {SizeOfDimension(input, 0), h.out, w.out, SizeOfDimension(input, 3)});
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto* p = static_cast<const TfLitePoolParams*>(node->builtin_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const int batches = SizeOfDimension(input, 0), ih = SizeOfDimension(input, 1),
            iw = SizeOfDimension(input, 2), ch = SizeOfDimension(input, 3);
  const int oh = SizeOfDimension(output, 1), ow = SizeOfDimension(output, 2);
  AxisPlan ph, pw;
  // Recomputed for the leading padding only; the output extents come from the tensor that Prepare
  // resized. Failure is not checked because Prepare ran the same plan.
  PlanAxis(p->padding, ih, p->filter_height, p->stride_height, 1, &ph);
  PlanAxis(p->padding, iw, p->filter_width, p->stride_width, 1, &pw);
  float lo, hi;
  ActivationRange(p->activation, &lo, &hi);
  for (int b = 0; b < batches; ++b) {
    for (int y = 0; y < oh; ++y) {
      const int y0 = std::max(0, y * p->stride_height - ph.pad);
      // The end is measured from the unclamped start, since adding the filter height to y0 would
      // stretch windows at the top edge. With height 5, filter 3, stride 2 and padding 1, row 0
      // covers input rows 0 to 1 and row 2 covers rows 3 to 4.
      const int y1 = std::min(ih, y * p->stride_height - ph.pad + p->filter_height);
      for (int x = 0; x < ow; ++x) {
        const int x0 = std::max(0, x * p->stride_width - pw.pad);
        const int x1 = std::min(iw, x * p->stride_width - pw.pad + p->filter_width);
        // Starting the product with a 64-bit batch index keeps the whole offset in 64 bits.
        float* o = output->data.f + ((int64_t{b} * oh + y) * ow + x) * ch;
        // The output cells serve as the accumulators, so they must be cleared before the window is
        // summed.
        for (int c = 0; c < ch; ++c) o[c] = 0;
        for (int sy = y0; sy < y1; ++sy) {
          for (int sx = x0; sx < x1; ++sx) {
            const float* src = input->data.f + ((int64_t{b} * ih + sy) * iw + sx) * ch;
            for (int c = 0; c < ch; ++c) o[c] += src[c];
          }
        }
        // PlanAxis keeps the padding below the filter size, so a window overlaps at least one
        // input cell and the count is not 0. A corner window clipped to 2 by 2 divides by 4, not
        // by 9.
        const float count = static_cast<float>((y1 - y0) * (x1 - x0));
        for (int c = 0; c < ch; ++c) o[c] = std::min(hi, std::max(lo, o[c] / count));
      }
    }
  }
  return kTfLiteOk;
}

}  // namespace

const TfLiteRegistration* Register_AVERAGE_POOL_2D() {
  static const TfLiteRegistration r = {nullptr, nullptr, Prepare, Eval, nullptr, 0, nullptr, 0};
  return &r;
}

}  // namespace tflite::ops::builtin
