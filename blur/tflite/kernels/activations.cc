// Element-wise activations, float: RELU, HARD_SWISH, LOGISTIC.
#include <cmath>

#include "blur/tflite/kernels/builtin_kernels.h"
#include "blur/tflite/kernels/kernel_common.h"

namespace tflite::ops::builtin {
namespace {

TfLiteStatus PrepareSameShape(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_EQ(context, ::tflite::NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE_OK(context, EnsureFloat(context, input, -1));
  TF_LITE_ENSURE(context, output != nullptr);
  TF_LITE_ENSURE_EQ(context, output->type, kTfLiteFloat32);
  TfLiteIntArray* dims = TfLiteIntArrayCopy(input->dims);
  TF_LITE_ENSURE(context, dims != nullptr);
  return context->ResizeTensor(context, output, dims);
}

template <float (*F)(float)>
TfLiteStatus EvalElementwise(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const int64_t n = NumElements(input);
  for (int64_t i = 0; i < n; ++i) output->data.f[i] = F(input->data.f[i]);
  return kTfLiteOk;
}

float Relu(float x) { return x > 0 ? x : 0.0f; }
float HardSwish(float x) { return x * std::min(6.0f, std::max(0.0f, x + 3.0f)) / 6.0f; }
float Logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace

const TfLiteRegistration* Register_RELU() {
  static const TfLiteRegistration r = {nullptr, nullptr, PrepareSameShape, EvalElementwise<Relu>,
                                       nullptr, 0, nullptr, 0};
  return &r;
}

const TfLiteRegistration* Register_HARD_SWISH() {
  static const TfLiteRegistration r = {nullptr, nullptr, PrepareSameShape,
                                       EvalElementwise<HardSwish>, nullptr, 0, nullptr, 0};
  return &r;
}

const TfLiteRegistration* Register_LOGISTIC() {
  static const TfLiteRegistration r = {nullptr, nullptr, PrepareSameShape,
                                       EvalElementwise<Logistic>, nullptr, 0, nullptr, 0};
  return &r;
}

}  // namespace tflite::ops::builtin
