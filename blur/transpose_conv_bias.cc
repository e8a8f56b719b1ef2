#include "blur/transpose_conv_bias.h"

#include "sonaro/core/eigen_checked_resize.h"
#include <algorithm>
#include <cstring>

#include "blur/tflite/kernel_util.h"

namespace brinell {
namespace {

using ConstMap = Eigen::Map<const Eigen::MatrixXf, Eigen::Unaligned, Eigen::OuterStride<>>;
constexpr int64_t kTileFloats = 2048;
// Taps side by side in one vector, and how many taps and weights the
// per-pixel path turns on the stack.
constexpr int kGroup = 4;
constexpr int kMaxPackedTaps = 64;
constexpr int64_t kMaxPackedFloats = 4096;

// The options record may sit unaligned in the model's custom options.
bool ReadParams(const TfLiteNode* node, TfLiteTransposeConvParams* params) {
  if (node->custom_initial_data == nullptr ||
      node->custom_initial_data_size < static_cast<int>(sizeof(TfLiteTransposeConvParams))) {
    return false;
  }
  std::memcpy(params, node->custom_initial_data, sizeof *params);
  return true;
}

// Total padding of one axis; only SAME pads.
int TotalPadding(TfLitePadding padding, int in, int filter, int stride) {
  if (padding != kTfLitePaddingSame) return 0;
  return std::max(0, filter - (in - 1) % stride - 1);
}

// Where each tap of a pixel lands, relative to the pixel's origin.
struct Tap {
  int fy, fx, oc;
};

// The shapes transposeConvBias works on.
struct Dims {
  int batches, in_c, out_c, in_h, in_w, f_h, f_w, out_h, out_w, w_in_c, i_c, o_c;
};

bool FitsPacked(const Dims& d) {
  const int64_t taps = int64_t{d.out_c} * d.f_h * d.f_w;
  const int64_t groups = (taps + kGroup - 1) / kGroup;
  return taps <= kMaxPackedTaps && groups * kGroup * d.in_c <= kMaxPackedFloats;
}

// Where the taps of one group land for the pixels of one row: lane l of a
// pixel with origin column ox writes out + ox * o_c + offset[l], or its sink
// where offset[l] is negative (a tap that does not exist or whose row falls
// outside); pixels near the edges check their columns.
struct RowTargets {
  int64_t offset[kGroup];
  int fx[kGroup];
};

RowTargets TargetsOfRow(const Dims& d, const Tap* tap, int taps, int g, int oy) {
  RowTargets r;
  for (int l = 0; l < kGroup; ++l) {
    const int t = g * kGroup + l;
    r.offset[l] = -1;
    r.fx[l] = 0;
    if (t >= taps) continue;
    const int y = oy + tap[t].fy;
    if (y < 0 || y >= d.out_h) continue;
    r.offset[l] = (int64_t{y} * d.out_w + tap[t].fx) * d.o_c + tap[t].oc;
    r.fx[l] = tap[t].fx;
  }
  return r;
}

void Targets(const Dims& d, const RowTargets& r, int ox, float* out, float* sink, float** dst) {
  const bool inside = ox >= 0 && ox + d.f_w <= d.out_w;
  for (int l = 0; l < kGroup; ++l) {
    const int x = ox + r.fx[l];
    const bool ok = r.offset[l] >= 0 && (inside || (x >= 0 && x < d.out_w));
    dst[l] = ok ? out + int64_t{ox} * d.o_c + r.offset[l] : sink + l;
  }
}

// Group g of the taps of n pixels of a row from ix on. Each pixel's sums are
// one chain of additions; several pixels keep the adder busy.
template <int n>
void Pixels(const tflite::ConvParams& params, const Dims& d, const RowTargets& r, const float* w, const float* row,
            int ix, float* out, float* sink) {
  using Vec = Eigen::Array<float, kGroup, 1>;
  float* dst[n][kGroup];
  Vec acc[n];
  const float* x[n];
  for (int k = 0; k < n; ++k) {
    Targets(d, r, (ix + k) * params.stride_width - params.padding_values.width, out, sink + k * kGroup, dst[k]);
    for (int l = 0; l < kGroup; ++l) acc[k][l] = *dst[k][l];
    x[k] = row + int64_t{ix + k} * d.i_c;
  }
  for (int ic = 0; ic < d.in_c; ++ic) {
    const Vec wv = Eigen::Map<const Vec, Eigen::Aligned16>(w + ic * kGroup);
    for (int k = 0; k < n; ++k) acc[k] += wv * x[k][ic];
  }
  for (int k = 0; k < n; ++k) {
    for (int l = 0; l < kGroup; ++l) *dst[k][l] = acc[k][l];
  }
}

// Pixel by pixel, each group of four taps a vector whose weights are turned
// so that every input channel's four are adjacent: the inner loop reads
// straight on. An output element's contributions come in pixel order and, per
// pixel, channel by channel, so the sums round as the definition does. Where
// the taps of neighbouring pixels never meet, four pixels go at once.
void PerPixel(const tflite::ConvParams& params, const Dims& d, const float* input, const float* weights,
              float* out) {
  constexpr int kPixels = 4;
  const int taps = d.out_c * d.f_h * d.f_w;
  const int groups = (taps + kGroup - 1) / kGroup;
  alignas(64) float packed[kMaxPackedFloats];
  Tap tap[kMaxPackedTaps];
  for (int t = 0; t < taps; ++t) tap[t] = Tap{t / d.f_w % d.f_h, t % d.f_w, t / (d.f_w * d.f_h)};
  for (int g = 0; g < groups; ++g) {
    for (int ic = 0; ic < d.in_c; ++ic) {
      for (int l = 0; l < kGroup; ++l) {
        const int t = g * kGroup + l;
        packed[(g * d.in_c + ic) * kGroup + l] = t < taps ? weights[int64_t{t} * d.w_in_c + ic] : 0.0f;
      }
    }
  }
  const int together = params.stride_width >= d.f_w ? kPixels : 1;
  float sink[kPixels * kGroup] = {};
  for (int iy = 0; iy < d.in_h; ++iy) {
    const float* row = input + int64_t{iy} * d.in_w * d.i_c;
    const int oy = iy * params.stride_height - params.padding_values.height;
    if (together == kPixels) {
      // The pixels of a row share no output, so the groups may go one by one.
      for (int g = 0; g < groups; ++g) {
        const RowTargets r = TargetsOfRow(d, tap, taps, g, oy);
        const float* w = packed + g * d.in_c * kGroup;
        int ix = 0;
        for (; ix + kPixels <= d.in_w; ix += kPixels) Pixels<kPixels>(params, d, r, w, row, ix, out, sink);
        for (; ix < d.in_w; ++ix) Pixels<1>(params, d, r, w, row, ix, out, sink);
      }
      continue;
    }
    RowTargets r[kMaxPackedTaps / kGroup];
    for (int g = 0; g < groups; ++g) r[g] = TargetsOfRow(d, tap, taps, g, oy);
    for (int ix = 0; ix < d.in_w; ++ix) {
      for (int g = 0; g < groups; ++g) Pixels<1>(params, d, r[g], packed + g * d.in_c * kGroup, row, ix, out, sink);
    }
  }
}

// Any size of weights: products of tiles of taps by tiles of pixels.
void Tiled(const tflite::ConvParams& params, const Dims& d, const float* input, const float* weights, float* out) {
  // Column t = (oc * f_h + fy) * f_w + fx of the weights, read as [w_in_c x taps],
  // holds one tap's weights over the input channels; its first in_c rows apply.
  const int64_t taps = int64_t{d.out_c} * d.f_h * d.f_w;
  const ConstMap w_all(weights, d.w_in_c, taps, Eigen::OuterStride<>(d.w_in_c));
  // The products of a tile of taps by a tile of pixels (stack, so no frame allocates).
  alignas(64) float tile[kTileFloats];
  const int64_t tap_tile = std::min<int64_t>(taps, kTileFloats);
  const int64_t pixel_tile = std::max<int64_t>(1, kTileFloats / tap_tile);
  for (int iy = 0; iy < d.in_h; ++iy) {
    const float* row = input + int64_t{iy} * d.in_w * d.i_c;
    const int oy = iy * params.stride_height - params.padding_values.height;
    for (int64_t x0 = 0; x0 < d.in_w; x0 += pixel_tile) {
      const int64_t pixels = std::min<int64_t>(pixel_tile, d.in_w - x0);
      const ConstMap in(row + x0 * d.i_c, d.in_c, pixels, Eigen::OuterStride<>(d.i_c));
      for (int64_t t0 = 0; t0 < taps; t0 += tap_tile) {
        const int64_t n = std::min<int64_t>(tap_tile, taps - t0);
        Eigen::Map<Eigen::MatrixXf> products(tile, n, pixels);
        products.noalias() = w_all.block(0, t0, d.in_c, n).transpose() * in;
        for (int64_t t = t0; t < t0 + n; ++t) {
          const int fx = static_cast<int>(t % d.f_w), fy = static_cast<int>(t / d.f_w % d.f_h);
          const int oc = static_cast<int>(t / (int64_t{d.f_w} * d.f_h));
          const int y = oy + fy;
          if (y < 0 || y >= d.out_h) continue;
          float* out_row = out + int64_t{y} * d.out_w * d.o_c + oc;
          for (int64_t k = 0; k < pixels; ++k) {
            const int64_t x = (x0 + k) * params.stride_width - params.padding_values.width + fx;
            if (x >= 0 && x < d.out_w) out_row[x * d.o_c] += products(t - t0, k);
          }
        }
      }
    }
  }
}

}  // namespace

const TfLiteRegistration* transposeConvBiasRegistration() {
  static const TfLiteRegistration registration = {
      nullptr, nullptr, transposeConvBiasPrepare, transposeConvBiasEval, nullptr, 0, nullptr, 0};
  return &registration;
}

TfLiteStatus transposeConvBiasPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_EQ(context, ::tflite::NumInputs(node), 3);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumOutputs(node), 1);
  const TfLiteTensor* weights = ::tflite::GetInput(context, node, 1);
  TF_LITE_ENSURE(context, weights != nullptr);
  const TfLiteTensor* bias = ::tflite::GetInput(context, node, 2);
  TF_LITE_ENSURE(context, bias != nullptr);
  const TfLiteTensor* input = ::tflite::GetInput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr);
  TfLiteTensor* output = ::tflite::GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, output != nullptr);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumDimensions(input), 4);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumDimensions(weights), 4);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumDimensions(bias), 1);
  TF_LITE_ENSURE_EQ(context, ::tflite::SizeOfDimension(weights, 0),
                    ::tflite::SizeOfDimension(bias, 0));
  const TfLiteType data_type = input->type;
  TF_LITE_ENSURE(context, data_type == kTfLiteFloat32);
  TF_LITE_ENSURE_EQ(context, output->type, data_type);
  TF_LITE_ENSURE_EQ(context, weights->type, data_type);
  TF_LITE_ENSURE_EQ(context, bias->type, data_type);
  TF_LITE_ENSURE_EQ(context, ::tflite::SizeOfDimension(input, 3),
                    ::tflite::SizeOfDimension(weights, 3));
  // A short record would be read past its end, a zero stride divides by zero.
  TfLiteTransposeConvParams params;
  TF_LITE_ENSURE(context, ReadParams(node, &params));
  TF_LITE_ENSURE(context, params.stride_height > 0 && params.stride_width > 0);

  const int in_h = ::tflite::SizeOfDimension(input, 1), in_w = ::tflite::SizeOfDimension(input, 2);
  const int f_h = ::tflite::SizeOfDimension(weights, 1), f_w = ::tflite::SizeOfDimension(weights, 2);
  TF_LITE_ENSURE(context, in_h > 0 && in_w > 0 && f_h > 0 && f_w > 0);
  const int64_t out_h = int64_t{params.stride_height} * (in_h - 1) + f_h -
                        TotalPadding(params.padding, in_h, f_h, params.stride_height);
  const int64_t out_w = int64_t{params.stride_width} * (in_w - 1) + f_w -
                        TotalPadding(params.padding, in_w, f_w, params.stride_width);
  TF_LITE_ENSURE(context, out_h <= (int64_t{1} << 24) && out_w <= (int64_t{1} << 24));
  TfLiteIntArray* shape = TfLiteIntArrayCreate(4);
  TF_LITE_ENSURE(context, shape != nullptr);
  shape->data[0] = ::tflite::SizeOfDimension(input, 0);
  shape->data[1] = static_cast<int>(out_h);
  shape->data[2] = static_cast<int>(out_w);
  shape->data[3] = ::tflite::SizeOfDimension(weights, 0);
  return context->ResizeTensor(context, output, shape);
}

TfLiteStatus transposeConvBiasEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* weights = ::tflite::GetInput(context, node, 1);
  TF_LITE_ENSURE(context, weights != nullptr);
  const TfLiteTensor* bias = ::tflite::GetInput(context, node, 2);
  TF_LITE_ENSURE(context, bias != nullptr);
  const TfLiteTensor* input = ::tflite::GetInput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr);
  TfLiteTensor* output = ::tflite::GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, output != nullptr);
  TfLiteTransposeConvParams params;
  TF_LITE_ENSURE(context, ReadParams(node, &params));
  TF_LITE_ENSURE(context, params.stride_height > 0 && params.stride_width > 0);
  const int pad_h = TotalPadding(params.padding, ::tflite::SizeOfDimension(input, 1),
                                 ::tflite::SizeOfDimension(weights, 1), params.stride_height);
  const int pad_w = TotalPadding(params.padding, ::tflite::SizeOfDimension(input, 2),
                                 ::tflite::SizeOfDimension(weights, 2), params.stride_width);
  if (input->type != kTfLiteFloat32) {
    context->ReportError(context, "Type %d, not currently supported.", input->type);
    return kTfLiteError;
  }
  tflite::ConvParams conv;
  conv.padding_values.width = static_cast<int16_t>(pad_w / 2);
  conv.padding_values.height = static_cast<int16_t>(pad_h / 2);
  conv.stride_width = static_cast<int16_t>(params.stride_width);
  conv.stride_height = static_cast<int16_t>(params.stride_height);
  transposeConvBias(conv, tflite::GetTensorShape(input), input->data.f,
                    tflite::GetTensorShape(weights), weights->data.f, tflite::GetTensorShape(bias),
                    bias->data.f, tflite::GetTensorShape(output), output->data.f);
  return kTfLiteOk;
}

void transposeConvBias(const tflite::ConvParams& params, const tflite::RuntimeShape& input_shape,
                       const float* input, const tflite::RuntimeShape& weights_shape,
                       const float* weights, const tflite::RuntimeShape& /*bias_shape*/,
                       const float* bias, const tflite::RuntimeShape& output_shape, float* output) {
  Dims d;
  d.batches = std::min(input_shape.Dims(0), output_shape.Dims(0));
  d.in_c = std::min(weights_shape.Dims(3), input_shape.Dims(3));
  d.out_c = std::min(output_shape.Dims(3), weights_shape.Dims(0));
  d.in_h = input_shape.Dims(1), d.in_w = input_shape.Dims(2);
  d.f_h = weights_shape.Dims(1), d.f_w = weights_shape.Dims(2);
  d.out_h = output_shape.Dims(1), d.out_w = output_shape.Dims(2);
  d.w_in_c = weights_shape.Dims(3), d.i_c = input_shape.Dims(3), d.o_c = output_shape.Dims(3);
  const bool per_pixel = FitsPacked(d);
  for (int b = 0; b < d.batches; ++b) {
    float* out = output + int64_t{b} * d.out_h * d.out_w * d.o_c;
    const int64_t pixels = int64_t{d.out_h} * d.out_w;
    if (d.out_c == 1) {
      for (int64_t p = 0; p < pixels; ++p) out[p * d.o_c] = bias[0];  // one call per pixel would cost more
    } else {
      for (int64_t p = 0; p < pixels; ++p) std::copy(bias, bias + d.out_c, out + p * d.o_c);
    }
    if (d.in_c <= 0) continue;
    const float* in = input + int64_t{b} * d.in_h * d.in_w * d.i_c;
    if (per_pixel) {
      PerPixel(params, d, in, weights, out);
    } else {
      Tiled(params, d, in, weights, out);
    }
  }
}

}  // namespace brinell
