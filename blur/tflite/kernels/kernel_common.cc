#include "blur/tflite/kernels/kernel_common.h"

namespace tflite::ops::builtin {

bool PlanAxis(TfLitePadding padding, int in, int filter, int stride, int dilation, AxisPlan* plan) {
  if (stride <= 0 || dilation <= 0 || filter <= 0 || in <= 0) return false;
  const int64_t effective = int64_t{filter - 1} * dilation + 1;
  int64_t out = 0;
  if (padding == kTfLitePaddingSame) {
    out = (int64_t{in} + stride - 1) / stride;
  } else if (padding == kTfLitePaddingValid) {
    out = in >= effective ? (in - effective) / stride + 1 : 0;
  } else {
    return false;
  }
  if (out <= 0) return false;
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
    default: return false;
  }
}

TfLiteStatus EnsureFloat(TfLiteContext* context, const TfLiteTensor* t, int dims) {
  TF_LITE_ENSURE(context, t != nullptr);
  TF_LITE_ENSURE_EQ(context, t->type, kTfLiteFloat32);
  if (dims >= 0) TF_LITE_ENSURE_EQ(context, ::tflite::NumDimensions(t), dims);
  return kTfLiteOk;
}

TfLiteStatus ResizeOutput(TfLiteContext* context, TfLiteTensor* output, std::initializer_list<int> shape) {
  TfLiteIntArray* dims = TfLiteIntArrayCreate(static_cast<int>(shape.size()));
  TF_LITE_ENSURE(context, dims != nullptr);
  std::copy(shape.begin(), shape.end(), dims->data);
  return context->ResizeTensor(context, output, dims);
}

}  // namespace tflite::ops::builtin
