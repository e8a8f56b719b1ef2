/*
 * Fills the resolver's table in its constructor, pairing each built-in code with the registration
 * of its kernel. An operator code and version for which FindOp returns null makes
 * InterpreterBuilder refuse the model.
 */
#include "blur/tflite/builtin_op_resolver.h"

#include "blur/tflite/kernels/builtin_kernels.h"
#include "blur/tflite/model_data.h"

namespace tflite::ops::builtin {

BuiltinOpResolver::BuiltinOpResolver() {
  namespace code = tflite::builtin_code;
  AddBuiltin(code::kAdd, Register_ADD());
  AddBuiltin(code::kAveragePool2d, Register_AVERAGE_POOL_2D());
  AddBuiltin(code::kConv2d, Register_CONV_2D());
  AddBuiltin(code::kDepthwiseConv2d, Register_DEPTHWISE_CONV_2D());
  // Later format versions of these add only quantised types; float runs the same.
  AddBuiltin(code::kDepthwiseConv2d, Register_DEPTHWISE_CONV_2D(), 2);
  AddBuiltin(code::kDequantize, Register_DEQUANTIZE());
  // InterpreterBuilder asks for a code together with a version, so version 2 is entered beside the
  // default one.
  AddBuiltin(code::kDequantize, Register_DEQUANTIZE(), 2);
  AddBuiltin(code::kLogistic, Register_LOGISTIC());
  AddBuiltin(code::kMul, Register_MUL());
  AddBuiltin(code::kRelu, Register_RELU());
  AddBuiltin(code::kResizeBilinear, Register_RESIZE_BILINEAR());
  AddBuiltin(code::kHardSwish, Register_HARD_SWISH());
}

}  // namespace tflite::ops::builtin
