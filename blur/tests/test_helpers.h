// Fixtures and interpreters for the blur tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "blur/tflite/interpreter_builder.h"
#include "blur/transpose_conv_bias.h"

namespace brinell::testing {

inline std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string OpModelPath(const std::string& name, const char* ext) {
  return std::string(SONARO_TEST_DATA_DIR) + "/ops/" + name + ext;
}

// An interpreter for the model with the resolver's built-ins and the custom
// transposed convolution, tensors allocated; null when either step fails.
template <class Resolver>
std::unique_ptr<tflite::Interpreter> BuildAllocated(const tflite::FlatBufferModel& model) {
  Resolver resolver;
  resolver.AddCustom("Convolution2DTransposeBias", transposeConvBiasRegistration(), 1);
  std::unique_ptr<tflite::Interpreter> interp;
  if (tflite::InterpreterBuilder(model, resolver)(&interp) != kTfLiteOk) return nullptr;
  if (interp->AllocateTensors() != kTfLiteOk) return nullptr;
  return interp;
}

}  // namespace brinell::testing
