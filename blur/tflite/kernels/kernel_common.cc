/*
 * Works out window geometry, activation bounds and output shapes for the float kernels. A kernel's
 * Prepare calls the checking helpers first and stops on failure; its Eval then repeats the same
 * calculations and relies on them succeeding. Output shapes are handed to the context's
 * ResizeTensor as newly allocated arrays. Nothing is kept between calls.
 */
#include "blur/tflite/kernels/kernel_common.h"

namespace tflite::ops::builtin {

bool PlanAxis(TfLitePadding padding, int in, int filter, int stride, int dilation, AxisPlan* plan) {
  if (stride <= 0 || dilation <= 0 || filter <= 0 || in <= 0) return false;
  // The span of a dilated filter: 3 taps with dilation 2 cover 5 input cells.
  const int64_t effective = int64_t{filter - 1} * dilation + 1;
  int64_t out = 0;
  if (padding == kTfLitePaddingSame) {
    // SAME rounds in / stride up, whatever the filter size.
    out = (int64_t{in} + stride - 1) / stride;
  } else if (padding == kTfLitePaddingValid) {
    out = in >= effective ? (in - effective) / stride + 1 : 0;
  } else {
    return false;
  }
  if (out <= 0) return false;
  // Total padding is what the last window needs beyond the input. For SAME with in 6, filter 3,
  // stride 2, out is 3 and total is 4 + 3 - 6 = 1. Half of that, rounded down, is 0, so the odd
  // cell goes at the end. For VALID the result is 0.
  const int64_t total = std::max<int64_t>(0, (out - 1) * stride + effective - in);
  plan->out = static_cast<int>(out);
  plan->pad = static_cast<int>(total / 2);
  return true;
}

bool ActivationRange(TfLiteFusedActivation act, float* lo, float* hi) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  switch (act) {
    case kTfLiteActNone: *lo = -inf; *hi = inf; return true;
    case kTfLiteActRelu: *lo = 0; *hi = inf; return true;
    case kTfLiteActReluN1To1: *lo = -1; *hi = 1; return true;
    case kTfLiteActRelu6: *lo = 0; *hi = 6; return true;
    // Leaves lo and hi unwritten, so callers must check the result before using them.
    default: return false;
  }
}

TfLiteStatus EnsureFloat(TfLiteContext* context, const TfLiteTensor* t, int dims) {
  TF_LITE_ENSURE(context, t != nullptr);
  TF_LITE_ENSURE_EQ(context, t->type, kTfLiteFloat32);
  // A negative dims accepts any rank, which the broadcasting kernels use.
  if (dims >= 0) TF_LITE_ENSURE_EQ(context, ::tflite::NumDimensions(t), dims);
  return kTfLiteOk;
}

ConvGeometry MakeConvGeometry(const TfLiteTensor* input, int filter_h, int filter_w, const TfLiteTensor* output,
                              TfLitePadding padding, int stride_h, int stride_w, int dilation_h,
                              int dilation_w, TfLiteFusedActivation act) {
  ConvGeometry g{};
  g.batches = SizeOfDimension(input, 0);
  g.in_h = SizeOfDimension(input, 1);
  g.in_w = SizeOfDimension(input, 2);
  g.in_c = SizeOfDimension(input, 3);
  g.filter_h = filter_h;
  g.filter_w = filter_w;
  g.out_h = SizeOfDimension(output, 1);
  g.out_w = SizeOfDimension(output, 2);
  g.out_c = SizeOfDimension(output, 3);
  g.stride_h = stride_h;
  g.stride_w = stride_w;
  g.dilation_h = dilation_h;
  g.dilation_w = dilation_w;
  // The results are ignored, so the caller's Prepare must have accepted the same values.
  // ForEachConvTap takes only the padding from these plans and its loop limits from the output
  // tensor.
  PlanAxis(padding, g.in_h, filter_h, stride_h, dilation_h, &g.h);
  PlanAxis(padding, g.in_w, filter_w, stride_w, dilation_w, &g.w);
  ActivationRange(act, &g.lo, &g.hi);
  return g;
}

TfLiteStatus PrepareSameShape(TfLiteContext* context, TfLiteNode* node, TfLiteType input_type) {
  TF_LITE_ENSURE_EQ(context, ::tflite::NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr);
  TF_LITE_ENSURE(context, output != nullptr);
  TF_LITE_ENSURE_EQ(context, input->type, input_type);
  TF_LITE_ENSURE_EQ(context, output->type, kTfLiteFloat32);
  // A copy is needed because ResizeTensor takes ownership of the array, and the input must keep
  // its own.
  TfLiteIntArray* dims = TfLiteIntArrayCopy(input->dims);
  TF_LITE_ENSURE(context, dims != nullptr);
  return context->ResizeTensor(context, output, dims);
}

TfLiteStatus ResizeOutput(TfLiteContext* context, TfLiteTensor* output, std::initializer_list<int> shape) {
  TfLiteIntArray* dims = TfLiteIntArrayCreate(static_cast<int>(shape.size()));
  TF_LITE_ENSURE(context, dims != nullptr);
  std::copy(shape.begin(), shape.end(), dims->data);
  return context->ResizeTensor(context, output, dims);
}

}  // namespace tflite::ops::builtin
