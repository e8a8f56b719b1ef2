// CONV_2D, float: input [N,H,W,IC], filter [OC,FH,FW,IC], optional bias [OC].
#include "blur/tflite/kernels/builtin_kernels.h"
#include "blur/tflite/kernels/kernel_common.h"

namespace tflite::ops::builtin {
namespace {

// Validates the tensors and options, then sets the output to [N, out height, out width, OC]. Eval
// repeats the geometry without checking it, so a new constraint belongs here.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteConvParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  TF_LITE_ENSURE(context, ::tflite::NumInputs(node) == 2 || ::tflite::NumInputs(node) == 3);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* filter = GetInput(context, node, 1);
  // The bias is null both for a two-input node and when the third input yields no tensor; either
  // way the sums start from 0.
  const TfLiteTensor* bias = ::tflite::NumInputs(node) == 3 ? GetInput(context, node, 2) : nullptr;
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE_OK(context, EnsureFloat(context, input, 4));
  TF_LITE_ENSURE_OK(context, EnsureFloat(context, filter, 4));
  TF_LITE_ENSURE(context, output != nullptr);
  TF_LITE_ENSURE_EQ(context, output->type, kTfLiteFloat32);
  // The inner loop of Eval reads as many filter values as the input has channels, so a filter with
  // fewer would be read past its end. This also rules out grouped convolution.
  TF_LITE_ENSURE_EQ(context, SizeOfDimension(input, 3), SizeOfDimension(filter, 3));
  if (bias != nullptr) {
    TF_LITE_ENSURE_OK(context, EnsureFloat(context, bias, 1));
    // ForEachConvTap reads one bias value for each output channel, so the lengths must match.
    TF_LITE_ENSURE_EQ(context, SizeOfDimension(bias, 0), SizeOfDimension(filter, 0));
  }
  float lo, hi;
  TF_LITE_ENSURE(context, ActivationRange(params->activation, &lo, &hi));
  AxisPlan h, w;
  // The filter's own dimensions give the window size; the options carry only stride, dilation and
  // padding.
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
  const ConvGeometry g = MakeConvGeometry(input, SizeOfDimension(filter, 1), SizeOfDimension(filter, 2), output,
                                          p->padding, p->stride_height, p->stride_width,
                                          p->dilation_height_factor, p->dilation_width_factor, p->activation);
  const float* wt = filter->data.f;
  // ForEachConvTap loads the bias, skips taps that fall in the padding, and clamps at the end. The
  // callback only has to add one tap's share to each output channel.
  ForEachConvTap(g, input->data.f, bias != nullptr ? bias->data.f : nullptr, output->data.f,
                 [&](float* o, const float* src, int ky, int kx) {
                   for (int c = 0; c < g.out_c; ++c) {
                     // Finds the weights of output channel c at this tap, in [OC,FH,FW,IC] order.
                     // For a 3 by 3 filter with 4 input channels, c = 2, ky = 1, kx = 0 gives ((2
                     // * 3 + 1) * 3 + 0) * 4 = 84.
                     const float* k = wt + ((int64_t{c} * g.filter_h + ky) * g.filter_w + kx) * g.in_c;
                     float acc = 0;
                     for (int i = 0; i < g.in_c; ++i) acc += src[i] * k[i];
                     // Must add rather than assign, as o[c] already holds the bias and the earlier
                     // taps.
                     o[c] += acc;
                   }
                 });
  return kTfLiteOk;
}

}  // namespace

const TfLiteRegistration* Register_CONV_2D() {
  static const TfLiteRegistration r = {nullptr, nullptr, Prepare, Eval, nullptr, 0, nullptr, 0};
  return &r;
}

}  // namespace tflite::ops::builtin
