// CONV_2D, float: input [N,H,W,IC], filter [OC,FH,FW,IC], optional bias [OC].
#include "blur/tflite/kernels/builtin_kernels.h"
#include "blur/tflite/kernels/kernel_common.h"

namespace tflite::ops::builtin {
namespace {

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteConvParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  TF_LITE_ENSURE(context, ::tflite::NumInputs(node) == 2 || ::tflite::NumInputs(node) == 3);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* filter = GetInput(context, node, 1);
  const TfLiteTensor* bias = ::tflite::NumInputs(node) == 3 ? GetInput(context, node, 2) : nullptr;
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE_OK(context, EnsureFloat(context, input, 4));
  TF_LITE_ENSURE_OK(context, EnsureFloat(context, filter, 4));
  TF_LITE_ENSURE(context, output != nullptr);
  TF_LITE_ENSURE_EQ(context, output->type, kTfLiteFloat32);
  TF_LITE_ENSURE_EQ(context, SizeOfDimension(input, 3), SizeOfDimension(filter, 3));
  if (bias != nullptr) {
    TF_LITE_ENSURE_OK(context, EnsureFloat(context, bias, 1));
    TF_LITE_ENSURE_EQ(context, SizeOfDimension(bias, 0), SizeOfDimension(filter, 0));
  }
  float lo, hi;
  TF_LITE_ENSURE(context, ActivationRange(params->activation, &lo, &hi));
  AxisPlan h, w;
  TF_LITE_ENSURE(context, PlanAxis(params->padding, SizeOfDimension(input, 1), SizeOfDimension(filter, 1),
                                   params->stride_height, params->dilation_height_factor, &h));
  TF_LITE_ENSURE(context, PlanAxis(params->padding, SizeOfDimension(input, 2), SizeOfDimension(filter, 2),
                                   params->stride_width, params->dilation_width_factor, &w));
  return ResizeOutput(context, output,
                      {SizeOfDimension(input, 0), h.out, w.out, SizeOfDimension(filter, 0)});
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto* p = static_cast<const TfLiteConvParams*>(node->builtin_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* filter = GetInput(context, node, 1);
  const TfLiteTensor* bias = ::tflite::NumInputs(node) == 3 ? GetInput(context, node, 2) : nullptr;
  TfLiteTensor* output = GetOutput(context, node, 0);
  const int batches = SizeOfDimension(input, 0), ih = SizeOfDimension(input, 1),
            iw = SizeOfDimension(input, 2), ic = SizeOfDimension(input, 3);
  const int oc = SizeOfDimension(filter, 0), fh = SizeOfDimension(filter, 1),
            fw = SizeOfDimension(filter, 2);
  const int oh = SizeOfDimension(output, 1), ow = SizeOfDimension(output, 2);
  AxisPlan ph, pw;
  PlanAxis(p->padding, ih, fh, p->stride_height, p->dilation_height_factor, &ph);
  PlanAxis(p->padding, iw, fw, p->stride_width, p->dilation_width_factor, &pw);
  float lo, hi;
  ActivationRange(p->activation, &lo, &hi);
  const float* in = input->data.f;
  const float* wt = filter->data.f;
  float* out = output->data.f;
  for (int b = 0; b < batches; ++b) {
    for (int y = 0; y < oh; ++y) {
      for (int x = 0; x < ow; ++x) {
        float* o = out + ((int64_t{b} * oh + y) * ow + x) * oc;
        for (int c = 0; c < oc; ++c) o[c] = bias != nullptr ? bias->data.f[c] : 0.0f;
        for (int ky = 0; ky < fh; ++ky) {
          const int sy = y * p->stride_height - ph.pad + ky * p->dilation_height_factor;
          if (sy < 0 || sy >= ih) continue;
          for (int kx = 0; kx < fw; ++kx) {
            const int sx = x * p->stride_width - pw.pad + kx * p->dilation_width_factor;
            if (sx < 0 || sx >= iw) continue;
            const float* src = in + ((int64_t{b} * ih + sy) * iw + sx) * ic;
            for (int c = 0; c < oc; ++c) {
              const float* k = wt + ((int64_t{c} * fh + ky) * fw + kx) * ic;
              float acc = 0;
              for (int i = 0; i < ic; ++i) acc += src[i] * k[i];
              o[c] += acc;
            }
          }
        }
        for (int c = 0; c < oc; ++c) o[c] = std::min(hi, std::max(lo, o[c]));
      }
    }
  }
  return kTfLiteOk;
}

}  // namespace

const TfLiteRegistration* Register_CONV_2D() {
  static const TfLiteRegistration r = {nullptr, nullptr, Prepare, Eval, nullptr, 0, nullptr, 0};
  return &r;
}

}  // namespace tflite::ops::builtin
