// Registrations of the reference kernels, one per built-in operator.
#pragma once

#include "blur/tflite/common.h"

namespace tflite::ops::builtin {

// The definitions of ADD, MUL, CONV_2D and the others in the kernel sources return a pointer to a
// function-local static, so repeated calls yield the same object and callers must not free it.
const TfLiteRegistration* Register_ADD();
const TfLiteRegistration* Register_AVERAGE_POOL_2D();
const TfLiteRegistration* Register_CONV_2D();
const TfLiteRegistration* Register_DEPTHWISE_CONV_2D();
const TfLiteRegistration* Register_DEQUANTIZE();
const TfLiteRegistration* Register_HARD_SWISH();
const TfLiteRegistration* Register_LOGISTIC();
const TfLiteRegistration* Register_MUL();
const TfLiteRegistration* Register_RELU();
const TfLiteRegistration* Register_RESIZE_BILINEAR();

}  // namespace tflite::ops::builtin
