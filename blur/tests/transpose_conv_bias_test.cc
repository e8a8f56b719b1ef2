// Preparation of the transposed convolution on hand-built nodes: the checks'
// messages, the refused options, and output shapes from worked examples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "blur/transpose_conv_bias.h"

namespace brinell {
namespace {

// A context over a few tensors that records reports and resizes in place.
struct FakeGraph {
  // The context keeps a raw pointer to this storage, so the vector must not grow after the
  // constructor.
  std::vector<TfLiteTensor> tensors;
  std::vector<TfLiteIntArray*> arrays;
  std::vector<std::vector<float>> data;
  TfLiteContext context{};
  std::string report;
  // Editing this does not change the node by itself; SetOptions has to be called afterwards to
  // copy it into the option bytes.
  TfLiteTransposeConvParams params{kTfLitePaddingSame, 2, 2};
  std::vector<char> options;
  TfLiteNode node{};

  // The numbers in inputs and outputs are positions in shapes. The graph owns each dims array made
  // here, and the destructor frees them.
  FakeGraph(std::vector<std::vector<int>> shapes, std::vector<int> inputs, std::vector<int> outputs) {
    for (auto& s : shapes) {
      TfLiteTensor t{};
      t.type = kTfLiteFloat32;
      t.dims = Array(s);
      tensors.push_back(t);
    }
    context.tensors = tensors.data();
    context.tensors_size = tensors.size();
    // The way back from the plain C callback Report to this object, which therefore has to stay at
    // one address.
    context.impl_ = this;
    context.ReportError = &Report;
    // Takes ownership of size, as the callback's contract requires: the old array is freed and the
    // new one is left for the destructor.
    context.ResizeTensor = [](TfLiteContext*, TfLiteTensor* t, TfLiteIntArray* size) {
      TfLiteIntArrayFree(t->dims);
      t->dims = size;
      return kTfLiteOk;
    };
    node.inputs = Array(inputs);
    node.outputs = Array(outputs);
    SetOptions(sizeof params);
  }
  // A copy would share dims arrays and be freed twice, and its context would point at the
  // original. Declaring this also suppresses moves; Standard can still return by value because
  // C++17 builds the result in place.
  FakeGraph(const FakeGraph&) = delete;
  static void Report(TfLiteContext* c, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // Overwrites rather than appends, so report holds the latest message only.
    static_cast<FakeGraph*>(c->impl_)->report = buf;
  }
  ~FakeGraph() {
    for (auto& t : tensors) TfLiteIntArrayFree(t.dims);
    TfLiteIntArrayFree(node.inputs);
    TfLiteIntArrayFree(node.outputs);
  }
  // The caller owns the result and must free it with TfLiteIntArrayFree or hand it to an owner
  // that does.
  static TfLiteIntArray* Array(const std::vector<int>& v) {
    TfLiteIntArray* a = TfLiteIntArrayCreate(static_cast<int>(v.size()));
    std::copy(v.begin(), v.end(), a->data);
    return a;
  }
  // Copies the current params and then cuts the bytes to n, so a small n imitates a truncated
  // option block. The node's pointer is set last because assign and resize may move the buffer.
  void SetOptions(size_t n) {
    options.assign(reinterpret_cast<const char*>(&params), reinterpret_cast<const char*>(&params) + sizeof params);
    options.resize(n);
    node.custom_initial_data = options.data();
    node.custom_initial_data_size = static_cast<int>(n);
  }
  std::vector<int> OutputShape() const {
    // Tensor 3 is the output in the layout that Standard builds.
    const TfLiteIntArray* d = tensors[3].dims;
    return std::vector<int>(d->data, d->data + d->size);
  }
};

// Tensors 0 to 3 are input, weights, bias and output. Weights are ordered output channels, height,
// width, input channels. The output starts as {1}, so a correct shape later shows that Prepare
// resized it.
FakeGraph Standard(std::vector<int> in = {1, 128, 128, 16}, std::vector<int> w = {1, 2, 2, 16},
                   std::vector<int> b = {1}) {
  return FakeGraph({in, w, b, {1}}, {0, 1, 2}, {3});
}

TEST(TransposeConvBiasPrepare, ModelLayerGivesFullResolutionOutput) {
  FakeGraph g = Standard();
  ASSERT_EQ(transposeConvBiasPrepare(&g.context, &g.node), kTfLiteOk) << g.report;
  // Stride 2 and filter 2 need no padding: 2 * 127 + 2 = 256. The last 1 is the weights' first
  // dimension.
  EXPECT_EQ(g.OutputShape(), (std::vector<int>{1, 256, 256, 1}));
}

TEST(TransposeConvBiasPrepare, OutputShapes) {
  struct Case {
    TfLitePadding padding;
    int stride, in_h, in_w, filter;
    std::vector<int> expected;
  } cases[] = {
      // pad_h = 3 - (3 mod 2) - 1 = 1: height 2*3 + 3 - 1 = 8.
      {kTfLitePaddingSame, 2, 4, 4, 3, {1, 8, 8, 2}},
      {kTfLitePaddingValid, 2, 4, 5, 3, {1, 9, 11, 2}},
      {kTfLitePaddingSame, 3, 3, 3, 4, {1, 9, 9, 2}},
      {kTfLitePaddingSame, 1, 5, 5, 3, {1, 5, 5, 2}},
  };
  // Valid padding removes nothing: 2 * 3 + 3 = 9 and 2 * 4 + 3 = 11. The later same-padding rows
  // remove 1 and 2 in total: 3 * 2 + 4 - 1 = 9 and 1 * 4 + 3 - 2 = 5. The trailing 2 is the number
  // of filters.
  for (const Case& c : cases) {
    FakeGraph g = Standard({1, c.in_h, c.in_w, 3}, {2, c.filter, c.filter, 3}, {2});
    g.params = {c.padding, c.stride, c.stride};
    // Needed after the edit of params; 12 bytes cover the padding and both strides.
    g.SetOptions(12);
    ASSERT_EQ(transposeConvBiasPrepare(&g.context, &g.node), kTfLiteOk) << g.report;
    EXPECT_EQ(g.OutputShape(), c.expected) << c.padding << " " << c.stride;
  }
}

TEST(TransposeConvBiasPrepare, RefusedNodesNameTheFailedCheck) {
  struct Case {
    const char* what;
    std::function<void(FakeGraph&)> spoil;
    const char* message;
  } cases[] = {
      {"two inputs", [](FakeGraph& g) { g.node.inputs->size = 2; },
       "::tflite::NumInputs(node) != 3 (2 != 3)"},
      {"two outputs", [](FakeGraph& g) {
         // The array's allocation is fixed when it is created, so growing to two entries takes a
         // new one, which the destructor then frees. Shrinking, as in the first case, only lowers
         // size.
         TfLiteIntArrayFree(g.node.outputs);
         g.node.outputs = FakeGraph::Array({3, 3});
       }, "::tflite::NumOutputs(node) != 1 (2 != 1)"},
      {"missing weights", [](FakeGraph& g) { g.node.inputs->data[1] = 17; }, "weights != nullptr was not true."},
      {"3-d input", [](FakeGraph& g) { g.tensors[0].dims->size = 3; },
       "::tflite::NumDimensions(input) != 4 (3 != 4)"},
      {"bias length", [](FakeGraph& g) { g.tensors[2].dims->data[0] = 2; },
       "::tflite::SizeOfDimension(weights, 0) != ::tflite::SizeOfDimension(bias, 0) (1 != 2)"},
      {"int input", [](FakeGraph& g) { g.tensors[0].type = kTfLiteInt32; },
       "data_type == kTfLiteFloat32 was not true."},
      {"int bias", [](FakeGraph& g) { g.tensors[2].type = kTfLiteInt32; },
       "bias->type != data_type (2 != 1)"},
      {"channels", [](FakeGraph& g) { g.tensors[1].dims->data[3] = 8; },
       "::tflite::SizeOfDimension(input, 3) != ::tflite::SizeOfDimension(weights, 3) (16 != 8)"},
      {"short options", [](FakeGraph& g) { g.SetOptions(8); }, "ReadParams(node, &params) was not true."},
      {"no options", [](FakeGraph& g) { g.node.custom_initial_data = nullptr; g.node.custom_initial_data_size = 0; },
       "ReadParams(node, &params) was not true."},
      {"zero stride", [](FakeGraph& g) { g.params.stride_width = 0; g.SetOptions(12); },
       "params.stride_height > 0 && params.stride_width > 0 was not true."},
  };
  for (const Case& c : cases) {
    // A fresh graph for each case, so one spoiled field never carries over into the next.
    FakeGraph g = Standard();
    c.spoil(g);
    EXPECT_EQ(transposeConvBiasPrepare(&g.context, &g.node), kTfLiteError) << c.what;
    EXPECT_NE(g.report.find(c.message), std::string::npos) << c.what << ": " << g.report;
    // Checks that the report names the source file without pinning the position inside it.
    EXPECT_NE(g.report.find("transpose_conv_bias.cc:"), std::string::npos) << g.report;
  }
}

TEST(TransposeConvBiasRegistration, SameRecordWithOnlyPrepareAndInvoke) {
  const TfLiteRegistration* r = transposeConvBiasRegistration();
  // Both calls must return the same address, so the record is shared rather than built per call.
  EXPECT_EQ(r, transposeConvBiasRegistration());
  // With init and free both null, the operator has no hook for creating or releasing state per
  // node.
  EXPECT_EQ(r->init, nullptr);
  EXPECT_EQ(r->free, nullptr);
  EXPECT_EQ(r->prepare, &transposeConvBiasPrepare);
  EXPECT_EQ(r->invoke, &transposeConvBiasEval);
}

// A layer of square filters on one image, and its inputs made by `values`
// (count, seed).
struct ConvCase {
  const char* what;
  // Strides, filter sides and padding are equal in both directions, and pad counts pixels cut from
  // each side, not the total.
  int in_h, in_w, in_c, out_c, filter, stride, pad;
};

struct ConvRun {
  std::vector<int> in, w, out;
  std::vector<float> x, weights, bias, y;
};

// Calls the kernel directly, without Prepare, so the output shape has to be worked out here. The
// result keeps shapes and data together for the reference sums to index.
ConvRun RunLayer(const ConvCase& c, const std::function<std::vector<float>(size_t, uint32_t)>& values) {
  ConvRun r;
  r.in = {1, c.in_h, c.in_w, c.in_c};
  r.w = {c.out_c, c.filter, c.filter, c.in_c};
  // The size is stride * (in - 1) + filter - 2 * pad. For 5 x 7 inputs with filter 4, stride 3 and
  // pad 1 that gives 12 + 4 - 2 = 14 by 18 + 4 - 2 = 20.
  r.out = {1, c.stride * (c.in_h - 1) + c.filter - 2 * c.pad, c.stride * (c.in_w - 1) + c.filter - 2 * c.pad, c.out_c};
  // Seeds 1, 2 and 3 keep input, weights and bias from repeating one sequence; the size_t cast
  // makes the product widen before it grows.
  r.x = values(size_t(c.in_h) * c.in_w * c.in_c, 1);
  r.weights = values(size_t(c.out_c) * c.filter * c.filter * c.in_c, 2);
  r.bias = values(c.out_c, 3);
  // A filler that shows up as a mismatch if the kernel skips an element or adds to what the buffer
  // already held.
  r.y.assign(size_t(r.out[1]) * r.out[2] * r.out[3], -99.0f);
  TfLiteIntArray* dims[] = {FakeGraph::Array(r.in), FakeGraph::Array(r.w), FakeGraph::Array({c.out_c}),
                            FakeGraph::Array(r.out)};
  tflite::ConvParams params;
  params.stride_height = params.stride_width = static_cast<int16_t>(c.stride);
  params.padding_values.height = params.padding_values.width = static_cast<int16_t>(c.pad);
  transposeConvBias(params, tflite::RuntimeShape(dims[0]), r.x.data(), tflite::RuntimeShape(dims[1]), r.weights.data(),
                    tflite::RuntimeShape(dims[2]), r.bias.data(), tflite::RuntimeShape(dims[3]), r.y.data());
  for (TfLiteIntArray* d : dims) TfLiteIntArrayFree(d);
  return r;
}

// The operator's definition summed directly, in double: every input pixel
// adds its channels times each tap's weights at its place in the output.
std::vector<float> DirectSum(const ConvCase& c, const ConvRun& r) {
  const std::vector<int>&in = r.in, &w = r.w, &out = r.out;
  std::vector<double> sum(size_t(out[1]) * out[2] * out[3]);
  // Channels are the innermost index, so p % out[3] is the element's channel and selects its bias.
  for (size_t p = 0; p < sum.size(); ++p) sum[p] = r.bias[p % out[3]];
  for (int iy = 0; iy < in[1]; ++iy) {
    for (int ix = 0; ix < in[2]; ++ix) {
      for (int fy = 0; fy < w[1]; ++fy) {
        for (int fx = 0; fx < w[2]; ++fx) {
          // Taps may land outside the output and are dropped. With stride 3, pad 1, filter 4 and 5
          // input rows, the first tap of row 0 falls on -1 and the last tap of row 4 on 12 - 1 + 3
          // = 14, one past the 14 output rows.
          const int y = iy * c.stride - c.pad + fy, xo = ix * c.stride - c.pad + fx;
          if (y < 0 || y >= out[1] || xo < 0 || xo >= out[2]) continue;
          for (int oc = 0; oc < w[0]; ++oc) {
            for (int ic = 0; ic < in[3]; ++ic) {
              sum[(size_t(y) * out[2] + xo) * out[3] + oc] += double(r.x[(size_t(iy) * in[2] + ix) * in[3] + ic]) *
                                                               r.weights[((size_t(oc) * w[1] + fy) * w[2] + fx) * w[3] + ic];
            }
          }
        }
      }
    }
  }
  // Rounds to float once, at the end, so the reference carries almost none of its own summation
  // error.
  return std::vector<float>(sum.begin(), sum.end());
}

TEST(TransposeConvBiasEval, MatchesTheDirectSumAcrossTiles) {
  const ConvCase cases[] = {
      {"the model's layer, smaller", 4, 6, 16, 1, 2, 2, 0},
      {"overlapping taps", 5, 7, 3, 2, 4, 3, 1},
      {"a row wider than one tile of pixels", 2, 300, 4, 3, 2, 2, 0},
      {"more taps than one tile holds", 3, 5, 5, 300, 3, 2, 1},
  };
  auto values = [](size_t n, uint32_t seed) {
    std::vector<float> v(n);
    // Multiples of 1/8 from -1 to 1: i = 0 with seed 1 gives (7 - 8) / 8 = -0.125. The cast to int
    // comes before the subtraction, because an unsigned remainder below 8 would wrap around.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(int((i * 31 + seed * 7) % 17) - 8) / 8.0f;
    return v;
  };
  for (const ConvCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ConvRun r = RunLayer(c, values);
    const std::vector<float> want = DirectSum(c, r);
    for (size_t i = 0; i < r.y.size(); ++i) {
      // A tolerance is enough here, as this test checks placement and coverage; the exact rounding
      // is checked separately below.
      ASSERT_NEAR(r.y[i], want[i], 1e-5f * (1 + std::fabs(want[i]))) << "element " << i;
    }
  }
}

// The definition's own loop order in single precision: each output element
// starts at its bias and takes its products one by one, pixel by pixel and
// channel by channel.
std::vector<float> InDefinitionOrder(const ConvCase& c, const ConvRun& r) {
  const std::vector<int>&in = r.in, &w = r.w, &out = r.out;
  std::vector<float> y(size_t(out[1]) * out[2] * out[3]);
  for (size_t p = 0; p < y.size(); ++p) y[p] = r.bias[p % out[3]];
  for (int iy = 0; iy < in[1]; ++iy) {
    for (int ix = 0; ix < in[2]; ++ix) {
      // Rounding depends on the order in which one output element receives its products. A given
      // pixel reaches a given output position through at most one tap, so the order is set by iy,
      // ix and ic, and the tap loops inside cannot change it.
      for (int ic = 0; ic < in[3]; ++ic) {
        for (int fy = 0; fy < w[1]; ++fy) {
          for (int fx = 0; fx < w[2]; ++fx) {
            for (int oc = 0; oc < w[0]; ++oc) {
              const int oy = iy * c.stride - c.pad + fy, ox = ix * c.stride - c.pad + fx;
              if (oy < 0 || oy >= out[1] || ox < 0 || ox >= out[2]) continue;
              // Accumulates in float on purpose: each addition rounds, and those intermediate
              // roundings are what the kernel has to reproduce.
              y[(size_t(oy) * out[2] + ox) * out[3] + oc] += r.weights[((size_t(oc) * w[1] + fy) * w[2] + fx) * w[3] + ic] *
                                                             r.x[(size_t(iy) * in[2] + ix) * in[3] + ic];
            }
          }
        }
      }
    }
  }
  return y;
}

TEST(TransposeConvBiasEval, SmallWeightsRoundAsTheDefinitionSums) {
  // Weights small enough to be turned per evaluation: the sums must come out
  // bit for bit, whatever the number of taps against the vector's four.
  const ConvCase cases[] = {
      {"the model's layer, smaller", 5, 6, 16, 1, 2, 2, 0},
      {"nine taps: a group part empty", 4, 5, 3, 1, 3, 2, 1},
      {"overlapping taps over two outputs", 5, 7, 5, 2, 4, 3, 1},
      {"taps cut at every edge", 3, 3, 2, 3, 3, 1, 1},
  };
  // Values with many significant bits, so that another order of the sums rounds differently.
  auto values = [](size_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
      // A linear congruential step; unsigned arithmetic wraps modulo 2^32, so the sequence is the
      // same on every platform.
      seed = seed * 1664525u + 1013904223u;
      // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^23 gives [0, 2), and
      // subtracting 1 gives [-1, 1).
      v[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
  };
  for (const ConvCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ConvRun r = RunLayer(c, values);
    const std::vector<float> want = InDefinitionOrder(c, r);
    // Exact equality instead of a tolerance, so a kernel that regroups the additions fails even
    // when its result is just as accurate.
    for (size_t i = 0; i < r.y.size(); ++i) ASSERT_EQ(r.y[i], want[i]) << "element " << i;
  }
}

TEST(TransposeConvBiasEval, NonFloatInputIsReported) {
  FakeGraph g = Standard({1, 2, 2, 1}, {1, 2, 2, 1}, {1});
  // Eval is called without Prepare, so it has to check the type itself, and before touching the
  // data, since these tensors have none. kTfLiteInt8 is the 9 in the message.
  g.tensors[0].type = kTfLiteInt8;
  EXPECT_EQ(transposeConvBiasEval(&g.context, &g.node), kTfLiteError);
  // Compares the whole text, so unlike the reports from Prepare's checks this one carries no
  // source file prefix.
  EXPECT_EQ(g.report, "Type 9, not currently supported.");
}

}  // namespace
}  // namespace brinell
