// Conv1D and ConvTranspose1D against nn.Conv1d and nn.ConvTranspose1d; data
// from tools/kolvar/make_layer_fixtures.py (whose CONV tables match these).

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/layers/conv1d.h"
#include "kolvar/layers/conv_transpose1d.h"
#include "layer_fixture.h"
#include "sonaro/core/tests/allocation_counter.h"

namespace tts::layers {
namespace {

using testing::expect_near;
using testing::load_fixture;
using testing::to_matrix;

// An all-ones weight turns a convolution into a plain sum over its window, so expected outputs can
// be worked out by hand.
io::Tensor ones(std::vector<int64_t> shape) {
  int64_t n = 1;
  for (int64_t d : shape) n *= d;
  return {std::vector<float>(n, 1.0f), std::move(shape)};
}

// A one-channel sequence, one row per frame.
Matrix column(std::initializer_list<float> values) {
  Matrix m(static_cast<Eigen::Index>(values.size()), 1);
  Eigen::Index i = 0;
  for (float v : values) m(i++, 0) = v;
  return m;
}

Conv1D ones_conv(int kernel, int stride, int padding, int dilation) {
  Conv1D conv(1, 1, kernel, stride, padding, dilation, false, 1);
  io::ParameterDict dict({{"weight", ones({1, 1, kernel})}});
  conv.load(dict, "");
  return conv;
}

TEST(Conv1DTest, MatchesTorch) {
  struct Case { const char* name; int in, out, kernel, stride, padding, dilation; bool bias; int groups; };
  const Case cases[] = {
      {"conv_plain", 4, 6, 5, 1, 2, 1, true, 1},
      {"conv_grouped", 6, 4, 3, 2, 1, 2, true, 2},
      {"conv_depthwise", 8, 8, 7, 1, 3, 1, true, 8},
      {"conv_depthwise_strided", 4, 4, 5, 2, 1, 3, false, 4},
      {"conv_long", 3, 2, 3, 1, 1, 1, false, 1},  // 300 frames
      {"conv_grouped_unit_stride", 6, 4, 3, 1, 2, 2, true, 2},
      {"conv_long_strided", 3, 2, 3, 2, 1, 1, true, 1},  // 300 frames unfolded in blocks of 128, 128, 44
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::ParameterDict dict = load_fixture(c.name);
    Conv1D conv(c.in, c.out, c.kernel, c.stride, c.padding, c.dilation, c.bias, c.groups);
    conv.load(dict, "layer.");
    const Matrix input = to_matrix(dict.get("input")), expected = to_matrix(dict.get("output"));
    expect_near(conv.forward(input), expected);
    // Checked after input and output have been fetched, since an entry nobody asked for would
    // leave this false.
    EXPECT_TRUE(dict.all_used());
    // The same into a running sum: unit stride and one group add the
    // products straight into it, the others through a result of their own.
    Matrix base(expected.rows(), expected.cols());
    // The base cycles through -3 to 3, so a forward_add that overwrote the sum instead of adding
    // to it would miss the expected values.
    for (Eigen::Index i = 0; i < base.size(); ++i) base.data()[i] = static_cast<float>(i % 7) - 3.0f;
    Matrix sum = base;
    conv.forward_add(input, sum);
    expect_near(sum, base + expected);
    // One row too many: the sum must arrive in the output's shape and is refused, not resized.
    Matrix wrong(expected.rows() + 1, expected.cols());
    EXPECT_THROW(conv.forward_add(input, wrong), std::invalid_argument);
  }
}

// Once its thread has padded an input as large, a convolution into a running
// sum (the vocoder's residual blocks) needs no memory of its own. All weights
// 1: each output is the bias plus the sum of the window's inputs over every
// channel.
TEST(Conv1DTest, AWarmConvolutionIntoARunningSumAllocatesNothing) {
  struct Case { int in, out, kernel; };
  const Case cases[] = {{16, 16, 5}, {4, 32, 3}};
  const int frames = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " channels, kernel " + std::to_string(c.kernel));
    // Half an odd kernel on each side keeps the length: for kernel 5, 300 + 2 * 2 - 5 + 1 = 300
    // frames.
    const int padding = c.kernel / 2;
    Conv1D conv(c.in, c.out, c.kernel, 1, padding, 1, true, 1);
    io::ParameterDict dict({{"weight", ones({c.out, c.in, c.kernel})}, {"bias", ones({c.out})}});
    conv.load(dict, "");
    Matrix x(frames, c.in);
    for (Eigen::Index i = 0; i < x.size(); ++i) x.data()[i] = static_cast<float>(i % 11) * 0.25f - 1.0f;
    Matrix sum = Matrix::Zero(frames, c.out);
    // The first call warms the thread's buffers and only the second is measured. setZero clears
    // the first result without giving up the storage of sum.
    conv.forward_add(x, sum);
    sum.setZero();
    const auto before = sonaro::testing::allocation_count();
    conv.forward_add(x, sum);
    EXPECT_EQ(sonaro::testing::allocation_count() - before, 0u);
    for (int t = 0; t < frames; ++t) {
      // Starts from the bias of 1. Clamping s to real frames leaves out the padding, which adds
      // zero: with kernel 5, frame 0 sums input frames 0 to 2.
      double expected = 1.0;
      for (int s = std::max(0, t - padding); s <= std::min(frames - 1, t + padding); ++s)
        for (int ch = 0; ch < c.in; ++ch) expected += x(s, ch);
      // All output channels have the same weights, so one expected value serves them all. The
      // tolerance grows with the number of terms summed: 1e-5 * 16 * 5 = 8e-4 in the first case.
      for (int o = 0; o < c.out; ++o)
        ASSERT_NEAR(sum(t, o), expected, 1e-5 * c.in * c.kernel) << "frame " << t << " output " << o;
    }
  }
}

TEST(Conv1DTest, WorkedExamples) {
  struct Case { int stride, padding, dilation; Matrix in, out; };
  // Case one pads to 0 1 2 3 0, whose windows sum to 3, 6 and 5. Case two moves two frames at a
  // time over 0 1 2 3 4 5 0: 0+1+2, 2+3+4, 4+5+0. Case three takes every second frame of 0 0 1 2 3
  // 0 0: 0+1+3, 0+2+0, 1+3+0.
  const Case cases[] = {
      {1, 1, 1, column({1, 2, 3}), column({3, 6, 5})},
      {2, 1, 1, column({1, 2, 3, 4, 5}), column({3, 9, 9})},
      {1, 2, 2, column({1, 2, 3}), column({4, 2, 4})},
  };
  for (const Case& c : cases) {
    // Exact comparison works because small whole numbers and their sums are exact in float.
    EXPECT_EQ(ones_conv(3, c.stride, c.padding, c.dilation).forward(c.in), c.out);
  }
}

TEST(Conv1DTest, GroupsSeeOnlyTheirChannels) {
  Conv1D conv(4, 2, 1, 1, 0, 1, false, 2);
  // Output 0 gets weights 1 and 10 for channels 0 and 1, output 1 gets 100 and 1000 for channels 2
  // and 3. Distinct powers of ten make a misrouted channel show in the digits of 21 and 4300.
  io::ParameterDict dict({{"weight", io::Tensor{{1, 10, 100, 1000}, {2, 2, 1}}}});
  conv.load(dict, "");
  Matrix x(1, 4);
  x << 1, 2, 3, 4;
  const Matrix y = conv.forward(x);
  EXPECT_EQ(y(0, 0), 1 * 1 + 2 * 10);
  EXPECT_EQ(y(0, 1), 3 * 100 + 4 * 1000);
}

TEST(Conv1DTest, ConstructorChecks) {
  // Returns the exception's text so that the wording is compared too; a constructor that throws
  // nothing yields a string that matches no expectation.
  auto message = [](auto make) {
    try {
      make();
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([] { Conv1D(3, 4, 3, 1, 1, 1, true, 2); }), "in_features must be divisible by groups");
  EXPECT_EQ(message([] { Conv1D(4, 3, 3, 1, 1, 1, true, 2); }), "out_features must be divisible by groups");
  // Neither 3 divides by 2 groups here, which fixes the order of the checks: inputs are reported
  // before outputs.
  EXPECT_EQ(message([] { Conv1D(3, 3, 3, 1, 1, 1, true, 2); }), "in_features must be divisible by groups");
  // The unary plus turns each lambda into a function pointer, giving the list one element type.
  // The first five each break one argument: kernel, stride, padding, dilation, groups. The last
  // asks for 2^20 * 2^12 * 3 weights, more than a 32-bit int can count.
  for (auto bad : {+[] { Conv1D(1, 1, 0, 1, 0, 1, false, 1); }, +[] { Conv1D(1, 1, 3, 0, 0, 1, false, 1); },
                   +[] { Conv1D(1, 1, 3, 1, -1, 1, false, 1); }, +[] { Conv1D(1, 1, 3, 1, 0, 0, false, 1); },
                   +[] { Conv1D(1, 1, 3, 1, 0, 1, false, 0); }, +[] { Conv1D(1 << 20, 1 << 12, 3, 1, 0, 1, false, 1); }}) {
    EXPECT_THROW(bad(), std::invalid_argument);
  }
}

TEST(Conv1DTest, ShortInputsAndWidth) {
  // The output length is floor((T - 5) / stride) + 1. At stride 1, four frames give 0, a valid
  // empty result, while three would give -1 and are refused. At stride 2, four frames give
  // floor(-1 / 2) + 1 = 0; C++ division truncates toward zero and would make that 1.
  Conv1D conv = ones_conv(5, 1, 0, 1);
  const Matrix empty = conv.forward(Matrix::Zero(4, 1));
  EXPECT_EQ(empty.rows(), 0);
  EXPECT_EQ(empty.cols(), 1);
  EXPECT_THROW(conv.forward(Matrix::Zero(3, 1)), std::invalid_argument);
  // One frame short of the span with stride 2 still gives no frame.
  EXPECT_EQ(ones_conv(5, 2, 0, 1).forward(Matrix::Zero(4, 1)).rows(), 0);
  // A wider input would overrun the unfolding; a narrower one misreads it.
  EXPECT_THROW(conv.forward(Matrix::Zero(8, 2)), std::invalid_argument);
  Conv1D depthwise(4, 4, 3, 1, 1, 1, false, 4);
  EXPECT_THROW(depthwise.forward(Matrix::Zero(8, 3)), std::invalid_argument);
}

TEST(Conv1DTest, LoadChecksWeightShapeAndBias) {
  Conv1D conv(4, 6, 3, 1, 1, 1, true, 2);  // weight [6, 2, 3]
  // The middle dimension is inputs per group, 4 / 2 = 2; a 4 there is the layout of an ungrouped
  // layer.
  io::ParameterDict wrong({{"c.weight", ones({6, 4, 3})}, {"c.bias", ones({6})}});
  EXPECT_THROW(conv.load(wrong, "c."), TTSException);
  io::ParameterDict no_bias({{"c.weight", ones({6, 2, 3})}});
  EXPECT_THROW(conv.load(no_bias, "c."), TTSException);
  // A layer built without bias accepts the dictionary that the layer with bias has just refused.
  Conv1D plain(4, 6, 3, 1, 1, 1, false, 2);
  plain.load(no_bias, "c.");
  EXPECT_TRUE(no_bias.all_used());
}

TEST(ConvTranspose1DTest, MatchesTorch) {
  struct Case { const char* name; int in, out, kernel, stride, padding; bool bias; };
  const Case cases[] = {
      {"convt_upsample", 6, 4, 16, 8, 4, true},  // the vocoder's 8x upsampling: T -> 8 T
      {"convt_small", 3, 2, 4, 2, 1, false},
      {"convt_unit_stride", 2, 3, 3, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::ParameterDict dict = load_fixture(c.name);
    ConvTranspose1D conv(c.in, c.out, c.kernel, c.stride, c.padding, c.bias);
    conv.load(dict, "layer.");
    const Matrix x = to_matrix(dict.get("input"));
    const Matrix y = conv.forward(x);
    expect_near(y, to_matrix(dict.get("output")));
    // The length is (T - 1) * stride - 2 * padding + kernel. With kernel 2s and padding s / 2 that
    // is (T - 1) s - s + 2s = s T, which covers the first two cases.
    if (c.kernel == 2 * c.stride && c.padding * 2 == c.stride) {
      EXPECT_EQ(y.rows(), c.stride * x.rows());
    }
    EXPECT_TRUE(dict.all_used());
  }
}

TEST(ConvTranspose1DTest, WorkedExampleAndChecks) {
  ConvTranspose1D conv(1, 1, 4, 2, 1, false);
  io::ParameterDict dict({{"weight", ones({1, 1, 4})}});
  conv.load(dict, "");
  // Each input spreads over four ones, the second starting two frames later: 1 1 2 2 1 1. Padding
  // 1 then trims one frame from each end.
  EXPECT_EQ(conv.forward(column({1, 1})), column({1, 2, 2, 1}));
  EXPECT_THROW(conv.forward(Matrix::Zero(2, 2)), std::invalid_argument);
  // Two input frames would give a length of -1, so forward must refuse them.
  ConvTranspose1D padded(1, 1, 2, 1, 2, false);  // L = T + 1 - 4
  EXPECT_THROW(padded.forward(Matrix::Zero(2, 1)), std::invalid_argument);
  EXPECT_THROW(ConvTranspose1D(1, 1, 4, 0, 1, false), std::invalid_argument);
  io::ParameterDict wrong({{"weight", ones({1, 1, 3})}});
  EXPECT_THROW(conv.load(wrong, ""), TTSException);
}

}  // namespace
}  // namespace tts::layers
