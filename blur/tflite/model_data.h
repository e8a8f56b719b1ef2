// A model's graph as the interpreter builder reads it: checked, with indices
// in range and constant data sized to its tensor. Free of flatbuffers types.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "blur/tflite/common.h"

namespace tflite {

struct OperatorCodeData {
  int32_t builtin_code = 0;  // BuiltinOperator number; 32 marks a custom operator
  std::string custom_code;
  int version = 1;
};

struct TensorData {
  std::vector<int> shape;
  TfLiteType type = kTfLiteNoType;
  const uint8_t* data = nullptr;  // constant contents inside the model bytes, or null
  size_t data_size = 0;
  std::string name;
};

using BuiltinOptionsData =
    std::variant<std::monostate, TfLiteConvParams, TfLiteDepthwiseConvParams, TfLitePoolParams,
                 TfLiteAddParams, TfLiteMulParams, TfLiteResizeBilinearParams>;

struct OperatorData {
  uint32_t opcode_index = 0;
  std::vector<int> inputs;   // -1 marks an absent optional input
  std::vector<int> outputs;
  BuiltinOptionsData options;
  std::vector<uint8_t> custom_options;
};

struct ModelData {
  std::string description;
  std::vector<OperatorCodeData> operator_codes;
  std::vector<TensorData> tensors;
  std::vector<OperatorData> operators;  // in execution order
  std::vector<int> inputs;
  std::vector<int> outputs;
};

namespace builtin_code {
// Operator numbers of the model format that this interpreter knows.
inline constexpr int32_t kAdd = 0;
inline constexpr int32_t kAveragePool2d = 1;
inline constexpr int32_t kConv2d = 3;
inline constexpr int32_t kDepthwiseConv2d = 4;
inline constexpr int32_t kDequantize = 6;
inline constexpr int32_t kLogistic = 14;
inline constexpr int32_t kMul = 18;
inline constexpr int32_t kRelu = 19;
inline constexpr int32_t kResizeBilinear = 23;
inline constexpr int32_t kCustom = 32;
inline constexpr int32_t kHardSwish = 117;
}  // namespace builtin_code

}  // namespace tflite
