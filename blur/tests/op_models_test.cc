// Each kernel, and the custom transposed convolution, on tiny models written
// by tools/blur/make_op_models.py, against the PyTorch outputs it stored;
// once with the reference kernels and once with the fast backend applied.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "blur/tests/test_helpers.h"
#include "blur/tflite/builtin_op_resolver.h"
#include "blur/tflite/interpreter_builder.h"
#include "blur/transpose_conv_bias.h"

namespace brinell {
namespace {

using testing::OpModelPath;
using testing::ReadFile;

// Runs each named model with two resolvers and compares the results with stored ones. ReadExpected
// splits a .bin fixture into output shape, input and output; RunCase builds the interpreter,
// copies the input in, invokes it, and compares the shape before the values. The resolver type
// selects the kernels, and the count of delegated nodes shows which path was taken, so a silent
// fallback cannot pass as a run of the fast backend.
struct Expected {
  std::vector<int> shape;
  std::vector<float> input, output;
};

// The file holds an int32 rank, that many int32 output dimensions, the input floats, then the
// output floats. The input's length is not stored, so the caller supplies it from the model's own
// tensor.
Expected ReadExpected(const std::string& name, size_t input_elements) {
  const std::vector<char> raw = ReadFile(OpModelPath(name, ".bin"));
  Expected e;
  int32_t rank;
  std::memcpy(&rank, raw.data(), 4);
  e.shape.resize(rank);
  std::memcpy(e.shape.data(), raw.data() + 4, 4 * rank);
  size_t out_elements = 1;
  for (int d : e.shape) out_elements *= d;
  const size_t header = 4 + 4 * rank;
  // With rank 4, 6 inputs and 6 outputs this is 20 + 4 * 12 = 68 bytes; trailing bytes count as a
  // mismatch too.
  EXPECT_EQ(raw.size(), header + 4 * (input_elements + out_elements));
  e.input.resize(input_elements);
  e.output.resize(out_elements);
  std::memcpy(e.input.data(), raw.data() + header, 4 * input_elements);
  std::memcpy(e.output.data(), raw.data() + header + 4 * input_elements, 4 * out_elements);
  return e;
}

template <class Resolver>
void RunCase(const std::string& name, bool expect_delegated) {
  SCOPED_TRACE(name);
  const std::vector<char> bytes = ReadFile(OpModelPath(name, ".tflite"));
  auto model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(bytes.data(), bytes.size());
  ASSERT_NE(model, nullptr);
  const std::unique_ptr<tflite::Interpreter> interp = testing::BuildAllocated<Resolver>(*model);
  ASSERT_NE(interp, nullptr);
  if (expect_delegated) {
    EXPECT_GT(interp->delegated_nodes(), 0);
  } else {
    EXPECT_EQ(interp->delegated_nodes(), 0);
  }
  const TfLiteTensor* in = interp->input_tensor(0);
  const Expected e = ReadExpected(name, in->bytes / sizeof(float));
  std::memcpy(in->data.raw, e.input.data(), in->bytes);
  ASSERT_EQ(interp->Invoke(), kTfLiteOk);
  const TfLiteTensor* out = interp->output_tensor(0);
  // The rank is settled first, since the loop below indexes dims by the expected rank.
  ASSERT_EQ(out->dims->size, static_cast<int>(e.shape.size()));
  for (size_t i = 0; i < e.shape.size(); ++i) EXPECT_EQ(out->dims->data[i], e.shape[i]) << i;
  ASSERT_EQ(out->bytes, e.output.size() * sizeof(float));
  for (size_t i = 0; i < e.output.size(); ++i) {
    // Absolute near zero and relative for large values: an expected 9 allows a difference of
    // 0.001.
    ASSERT_NEAR(out->data.f[i], e.output[i], 1e-4f * (1 + std::fabs(e.output[i]))) << "element " << i;
  }
}

// Each name is the stem of a .tflite and .bin pair, and a leading "tconv" also tells the fast
// backend test to expect no delegation.
const char* const kCases[] = {
    "conv_same_s1", "conv_same_s2_relu6", "conv_valid_s2_relu", "conv_valid_dilated_nobias",
    "conv_same_k2_s2", "dw_same_s1", "dw_same_s2_mult2", "dw_valid_s1_relu6",
    "pool_valid_global", "pool_same_s2_k3", "relu", "hard_swish", "logistic", "add_same_shape",
    "add_broadcast_relu", "mul_broadcast_channels", "mul_broadcast_rows", "resize_half_pixel",
    "resize_half_pixel_down", "resize_align_corners", "resize_legacy", "dequantize_conv",
    "tconv_same_s2_k2", "tconv_same_s2_k3", "tconv_valid_s2_k3", "tconv_same_s3_k4",
    "chain_all_ops",
};

class OpModel : public ::testing::TestWithParam<const char*> {};

TEST_P(OpModel, ReferenceKernelsMatchPyTorch) {
  RunCase<tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates>(GetParam(), false);
}

TEST_P(OpModel, FastBackendMatchesPyTorch) {
  const std::string name = GetParam();
  // The custom operator stays on the reference kernel.
  const bool delegated = name.rfind("tconv", 0) != 0;
  RunCase<tflite::ops::builtin::BuiltinOpResolver>(name, delegated);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpModel, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace brinell
