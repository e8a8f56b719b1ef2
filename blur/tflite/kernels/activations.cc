// Element-wise activations, float: RELU, HARD_SWISH, LOGISTIC.
#include <cmath>

#include "blur/tflite/kernels/builtin_kernels.h"
#include "blur/tflite/kernels/kernel_common.h"

namespace tflite::ops::builtin {
namespace {

TfLiteStatus PrepareFloat(TfLiteContext* context, TfLiteNode* node) {
  return PrepareSameShape(context, node, kTfLiteFloat32);
}

// F is a template argument, so each activation gets its own invoke function. The loop counts the
// input's elements and relies on prepare having given the output as many; an empty tensor runs no
// iterations.
template <float (*F)(float)>
TfLiteStatus EvalElementwise(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const int64_t n = NumElements(input);
  for (int64_t i = 0; i < n; ++i) output->data.f[i] = F(input->data.f[i]);
  return kTfLiteOk;
}

// NaN fails the comparison and so becomes 0.
float Relu(float x) { return x > 0 ? x : 0.0f; }
// Gives 0 up to -3 and x itself from 3 on; in between, x = 1 gives 1 * 4 / 6, about 0.67.
float HardSwish(float x) { return x * std::min(6.0f, std::max(0.0f, x + 3.0f)) / 6.0f; }
// For x = -100 the exponential overflows to infinity and the result is 0.
float Logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace

const TfLiteRegistration* Register_RELU() {
  static const TfLiteRegistration r = {nullptr, nullptr, PrepareFloat, EvalElementwise<Relu>,
                                       nullptr, 0, nullptr, 0};
  return &r;
}

const TfLiteRegistration* Register_HARD_SWISH() {
  static const TfLiteRegistration r = {nullptr, nullptr, PrepareFloat,
                                       EvalElementwise<HardSwish>, nullptr, 0, nullptr, 0};
  return &r;
}

const TfLiteRegistration* Register_LOGISTIC() {
  static const TfLiteRegistration r = {nullptr, nullptr, PrepareFloat,
                                       EvalElementwise<Logistic>, nullptr, 0, nullptr, 0};
  return &r;
}

}  // namespace tflite::ops::builtin
