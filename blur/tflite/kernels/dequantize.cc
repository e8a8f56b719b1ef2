// DEQUANTIZE of float16 data (how models store halved-size weights) to float32.
#include <cstring>

#include "blur/tflite/kernels/builtin_kernels.h"
#include "blur/tflite/kernels/kernel_common.h"
#include "blur/tflite/kernels/half.h"

namespace tflite::ops::builtin {
namespace {

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  // The helper also requires a float32 output and gives it the input's shape, so Eval can use the
  // input's element count for both.
  return PrepareSameShape(context, node, kTfLiteFloat16);
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const int64_t n = NumElements(input);
  // Each result is twice as wide as its source, so the buffers must not overlap: a forward pass
  // would overwrite halves not yet read.
  for (int64_t i = 0; i < n; ++i) output->data.f[i] = HalfToFloat(input->data.f16[i]);
  return kTfLiteOk;
}

}  // namespace

const TfLiteRegistration* Register_DEQUANTIZE() {
  static const TfLiteRegistration r = {nullptr, nullptr, Prepare, Eval, nullptr, 0, nullptr, 0};
  return &r;
}

}  // namespace tflite::ops::builtin
