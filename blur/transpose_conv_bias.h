// The segmentation network's last layer: a transposed convolution with bias,
// which models name as the custom operator "Convolution2DTransposeBias".
#pragma once

#include "blur/tflite/common.h"
#include "blur/tflite/shape.h"

namespace brinell {

// The same record on every call; no init or free function.
const TfLiteRegistration* transposeConvBiasRegistration();

// Checks the node (three float inputs: input [N,H,W,IC], weights
// [OC,FH,FW,IC], bias [OC]; one output; a 12-byte options record with
// positive strides) and resizes the output.
TfLiteStatus transposeConvBiasPrepare(TfLiteContext* context, TfLiteNode* node);
TfLiteStatus transposeConvBiasEval(TfLiteContext* context, TfLiteNode* node);

// The float computation: every output element is its bias plus each input
// pixel's contributions, offset up and left by the padding offsets.
void transposeConvBias(const tflite::ConvParams& params, const tflite::RuntimeShape& input_shape,
                       const float* input, const tflite::RuntimeShape& weights_shape,
                       const float* weights, const tflite::RuntimeShape& bias_shape,
                       const float* bias, const tflite::RuntimeShape& output_shape, float* output);

}  // namespace brinell
