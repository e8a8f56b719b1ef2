#include "blur/transpose_conv_bias.h"

#include <Eigen/Core>
#include <algorithm>
#include <cstring>

#include "blur/tflite/kernel_util.h"

namespace brinell {
namespace {

using ConstMap = Eigen::Map<const Eigen::MatrixXf, Eigen::Unaligned, Eigen::OuterStride<>>;
constexpr int64_t kTileFloats = 2048;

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
  const int batches = std::min(input_shape.Dims(0), output_shape.Dims(0));
  const int in_c = std::min(weights_shape.Dims(3), input_shape.Dims(3));
  const int out_c = std::min(output_shape.Dims(3), weights_shape.Dims(0));
  const int in_h = input_shape.Dims(1), in_w = input_shape.Dims(2);
  const int f_h = weights_shape.Dims(1), f_w = weights_shape.Dims(2);
  const int out_h = output_shape.Dims(1), out_w = output_shape.Dims(2);
  const int w_in_c = weights_shape.Dims(3), i_c = input_shape.Dims(3), o_c = output_shape.Dims(3);
  // Column t = (oc * f_h + fy) * f_w + fx of the weights, read as [w_in_c x taps],
  // holds one tap's weights over the input channels; its first in_c rows apply.
  const int64_t taps = int64_t{out_c} * f_h * f_w;
  const ConstMap w_all(weights, w_in_c, taps, Eigen::OuterStride<>(w_in_c));
  // The products of a tile of taps by a tile of pixels (stack, so no frame allocates).
  alignas(64) float tile[kTileFloats];
  const int64_t tap_tile = std::min<int64_t>(taps, kTileFloats);
  const int64_t pixel_tile = std::max<int64_t>(1, kTileFloats / tap_tile);
  for (int b = 0; b < batches; ++b) {
    float* out = output + int64_t{b} * out_h * out_w * o_c;
    for (int64_t p = 0; p < int64_t{out_h} * out_w; ++p) std::copy(bias, bias + out_c, out + p * o_c);
    if (in_c <= 0) continue;
    for (int iy = 0; iy < in_h; ++iy) {
      const float* row = input + (int64_t{b} * in_h + iy) * in_w * i_c;
      const int oy = iy * params.stride_height - params.padding_values.height;
      for (int64_t x0 = 0; x0 < in_w; x0 += pixel_tile) {
        const int64_t pixels = std::min<int64_t>(pixel_tile, in_w - x0);
        const ConstMap in(row + x0 * i_c, in_c, pixels, Eigen::OuterStride<>(i_c));
        for (int64_t t0 = 0; t0 < taps; t0 += tap_tile) {
          const int64_t n = std::min<int64_t>(tap_tile, taps - t0);
          Eigen::Map<Eigen::MatrixXf> products(tile, n, pixels);
          products.noalias() = w_all.block(0, t0, in_c, n).transpose() * in;
          for (int64_t t = t0; t < t0 + n; ++t) {
            const int fx = static_cast<int>(t % f_w), fy = static_cast<int>(t / f_w % f_h);
            const int oc = static_cast<int>(t / (int64_t{f_w} * f_h));
            const int y = oy + fy;
            if (y < 0 || y >= out_h) continue;
            float* out_row = out + int64_t{y} * out_w * o_c + oc;
            for (int64_t k = 0; k < pixels; ++k) {
              const int64_t x = (x0 + k) * params.stride_width - params.padding_values.width + fx;
              if (x >= 0 && x < out_w) out_row[x * o_c] += products(t - t0, k);
            }
          }
        }
      }
    }
  }
}

}  // namespace brinell
