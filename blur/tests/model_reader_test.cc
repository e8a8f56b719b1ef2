// The model reader and interpreter builder refuse malformed or unsupported
// models with a message and no model. Fixtures from tools/blur/make_op_models.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "blur/tests/test_helpers.h"
#include "blur/tflite/builtin_op_resolver.h"
#include "blur/tflite/interpreter_builder.h"

namespace brinell {
namespace {

// Feeds fixture models through the reader and the interpreter builder, and checks both the
// returned status or pointer and the text reported on the way. Recorder is the shared piece: a
// test hands one to Read, and messages from later building and preparing arrive in that same text.
// The recorder is therefore declared before the model and interpreter, so that it is destroyed
// after them. Tests that keep a model also keep its bytes in a named local declared before it.
class Recorder : public tflite::ErrorReporter {
 public:
  // Appends, so several reports from one run stay searchable, one per line. vsnprintf cuts a
  // message at 511 characters and still terminates it, while n is the uncut length.
  int Report(const char* format, va_list args) override {
    char buf[512];
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    text += buf;
    text += '\n';
    return n;
  }
  std::string text;
};

// Passes only a pointer and a length, so the caller's vector has to stay alive for the call. No
// extra verifier is given, and refusals are reported to r.
std::unique_ptr<tflite::FlatBufferModel> Read(const std::vector<char>& bytes, Recorder* r) {
  return tflite::FlatBufferModel::VerifyAndBuildFromBuffer(bytes.data(), bytes.size(), nullptr, r);
}

TEST(ModelReader, RefusesMalformedGraphs) {
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"bad_tensor_index", "an operator output refers to tensor 7 of 2"},
      {"bad_graph_input", "a graph input refers to tensor 5 of 2"},
      {"bad_buffer_size", "has 12 bytes of data, its shape needs 16"},
      {"bad_negative_dim", "has a negative dimension"},
      {"bad_no_options_conv", "an operator's Conv2DOptions are missing"},
      {"bad_no_options_dw", "an operator's DepthwiseConv2DOptions are missing"},
      {"bad_no_options_pool", "an operator's Pool2DOptions are missing"},
      {"bad_no_options_add", "an operator's AddOptions are missing"},
      {"bad_no_options_mul", "an operator's MulOptions are missing"},
      {"bad_no_options_resize", "an operator's ResizeBilinearOptions are missing"},
  };
  for (const auto& c : cases) {
    Recorder r;
    // The temporary byte vector lives until the end of this full expression, which covers the
    // whole read.
    EXPECT_EQ(Read(testing::ReadFile(testing::OpModelPath(c.name, ".tflite")), &r), nullptr) << c.name;
    // A substring search, because the expected text may be only the part of the report that
    // describes the defect.
    EXPECT_NE(r.text.find(c.message), std::string::npos) << c.name << ": " << r.text;
  }
}

TEST(ModelReader, RefusesDamagedBytes) {
  const std::vector<char> good = testing::ReadFile(testing::OpModelPath("chain_all_ops", ".tflite"));
  Recorder ok;
  // The undamaged bytes have to read first; otherwise the refusals below would prove nothing about
  // the damage.
  ASSERT_NE(Read(good, &ok), nullptr) << ok.text;
  std::vector<std::vector<char>> bad;
  // Prefixes that end before the 4-byte root offset is complete (0 and 3), right after the offset
  // and the 4-byte identifier (8), halfway, and one byte short of the end.
  for (size_t n : {size_t{0}, size_t{3}, size_t{8}, good.size() / 2, good.size() - 1}) {
    bad.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
  }
  bad.push_back(good);
  bad.back()[4] = 'X';  // file identifier
  bad.push_back(good);
  bad.back()[0] = static_cast<char>(0xff);  // root offset past the end
  for (size_t i = 0; i < bad.size(); ++i) {
    Recorder r;
    EXPECT_EQ(Read(bad[i], &r), nullptr) << i;
    EXPECT_FALSE(r.text.empty()) << i;
  }
  // Every single-byte change either reads or is refused; never crashes.
  for (size_t i = 0; i < good.size(); i += 7) {
    std::vector<char> flipped = good;
    // The loop samples every seventh offset, and XOR with a nonzero mask guarantees that the byte
    // really differs.
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    Recorder r;
    auto model = Read(flipped, &r);
    // A flip inside weight data can leave a well-formed model, so success is accepted; only a
    // refusal without a message fails.
    if (model == nullptr) {
      EXPECT_FALSE(r.text.empty());
    }
  }
}

TEST(InterpreterBuilder, RefusesUnknownOperators) {
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"unknown_builtin", "Didn't find op for builtin opcode 99 version '1'"},
      {"unknown_custom", "Encountered unresolved custom op: NoSuchOp."},
  };
  for (const auto& c : cases) {
    Recorder r;
    const std::vector<char> bytes = testing::ReadFile(testing::OpModelPath(c.name, ".tflite"));
    auto model = Read(bytes, &r);
    // The reader accepts these models: an operator nobody implements is the builder's refusal, not
    // the reader's.
    ASSERT_NE(model, nullptr) << c.name << r.text;
    tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates resolver;
    std::unique_ptr<tflite::Interpreter> interp;
    EXPECT_EQ(tflite::InterpreterBuilder(*model, resolver)(&interp), kTfLiteError) << c.name;
    EXPECT_EQ(interp, nullptr);
    EXPECT_NE(r.text.find(c.message), std::string::npos) << c.name << ": " << r.text;
  }
}

TEST(Interpreter, CustomOperatorMissingFromResolverFailsTheBuild) {
  // The chain model needs the transposed convolution; without it nothing is built.
  Recorder r;
  const std::vector<char> bytes = testing::ReadFile(testing::OpModelPath("chain_all_ops", ".tflite"));
  auto model = Read(bytes, &r);
  ASSERT_NE(model, nullptr);
  // No AddCustom call follows, which is the one difference from the builds that succeed with this
  // operator.
  tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates resolver;
  std::unique_ptr<tflite::Interpreter> interp;
  EXPECT_EQ(tflite::InterpreterBuilder(*model, resolver)(&interp), kTfLiteError);
  EXPECT_NE(r.text.find("Convolution2DTransposeBias"), std::string::npos);
}

TEST(Interpreter, OutlivesItsResolver) {
  Recorder r;
  const std::vector<char> bytes = testing::ReadFile(testing::OpModelPath("tconv_same_s2_k2", ".tflite"));
  auto model = Read(bytes, &r);
  ASSERT_NE(model, nullptr);
  std::unique_ptr<tflite::Interpreter> interp;
  {
    // The resolver dies at the end of this block, yet AllocateTensors below still has to reach the
    // custom operator's prepare function.
    tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates resolver;
    resolver.AddCustom("Convolution2DTransposeBias", transposeConvBiasRegistration(), 1);
    ASSERT_EQ(tflite::InterpreterBuilder(*model, resolver)(&interp), kTfLiteOk);
  }
  // Allocation works with the shape stored in the model, so the failure below can come only from
  // the resize.
  ASSERT_EQ(interp->AllocateTensors(), kTfLiteOk);
  // Two input channels against weights of three: the custom operator refuses, by name.
  ASSERT_EQ(interp->ResizeInputTensor(interp->inputs()[0], {1, 4, 5, 2}), kTfLiteOk);
  EXPECT_EQ(interp->AllocateTensors(), kTfLiteError);
  EXPECT_NE(r.text.find("Node number 0 (Convolution2DTransposeBias) failed to prepare."), std::string::npos)
      << r.text;
  // A failed allocation must leave the interpreter refusing to run, even though an earlier
  // allocation succeeded.
  EXPECT_EQ(interp->Invoke(), kTfLiteError);
}

TEST(Interpreter, InvokeBeforeAllocateFailsAndResizeRedoesShapes) {
  Recorder r;
  const std::vector<char> bytes = testing::ReadFile(testing::OpModelPath("relu", ".tflite"));
  auto model = Read(bytes, &r);
  ASSERT_NE(model, nullptr);
  tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates resolver;
  std::unique_ptr<tflite::Interpreter> interp;
  ASSERT_EQ(tflite::InterpreterBuilder(*model, resolver)(&interp), kTfLiteOk);
  EXPECT_EQ(interp->Invoke(), kTfLiteError);
  ASSERT_EQ(interp->ResizeInputTensor(interp->inputs()[0], {1, 2, 3, 1}), kTfLiteOk);
  // Only graph inputs may be resized, and no dimension may be negative. Both refusals must leave
  // the accepted {1, 2, 3, 1} in place, which the 6-float output below confirms.
  EXPECT_EQ(interp->ResizeInputTensor(interp->outputs()[0], {1, 2, 3, 1}), kTfLiteError);
  EXPECT_EQ(interp->ResizeInputTensor(interp->inputs()[0], {1, -2, 3, 1}), kTfLiteError);
  ASSERT_EQ(interp->AllocateTensors(), kTfLiteOk);
  float* in = interp->typed_input_tensor<float>(0);
  // Gives -2.5, -1.5, -0.5, 0.5, 1.5, 2.5, so relu zeroes the first three and passes the rest
  // unchanged.
  for (int i = 0; i < 6; ++i) in[i] = static_cast<float>(i) - 2.5f;
  ASSERT_EQ(interp->Invoke(), kTfLiteOk);
  const TfLiteTensor* out = interp->output_tensor(0);
  ASSERT_EQ(out->bytes, 6 * sizeof(float));
  const float want[6] = {0, 0, 0, 0.5f, 1.5f, 2.5f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out->data.f[i], want[i]);
}

}  // namespace
}  // namespace brinell
