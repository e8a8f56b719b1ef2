/*
 * Upsamples a sequence by overlap-add: one matrix product turns every input frame into
 * kernel-sized taps per output channel, and forward then sums those taps at stride-spaced
 * positions. The constructor sizes the weight and bias without filling them. Load must therefore
 * run before forward gives meaningful output.
 */
#include "kolvar/layers/conv_transpose1d.h"

#include "kolvar/layers/elementwise.h"
#include "kolvar/layers/product.h"

namespace tts::layers {

ConvTranspose1D::ConvTranspose1D(int in_features, int out_features, int kernel_size, int stride,
                                 int padding, bool has_bias)
    : has_bias_(has_bias),
      out_features_(out_features),
      kernel_size_(kernel_size),
      stride_(stride),
      padding_(padding) {
  if (kernel_size < 1 || stride < 1 || padding < 0) {
    throw std::invalid_argument("Invalid convolution parameters");
  }
  checked_size(out_features);
  checked_size(int64_t{out_features} * kernel_size, in_features);
  weight_.resize(in_features, int64_t{out_features} * kernel_size);
  bias_.resize(has_bias ? out_features : 0);
}

Matrix ConvTranspose1D::forward(const Matrix& x) const {
  if (x.cols() != weight_.rows()) throw std::invalid_argument("Invalid number of input channels");
  const Eigen::Index steps = x.rows();
  const int64_t length = int64_t{stride_} * (steps - 1) + kernel_size_ - 2 * int64_t{padding_};
  // Zero frames can pass: stride 2, kernel 4 and padding 1 give length 0 for T = 0, while padding
  // 2 gives -2 and throws.
  if (length < 0) throw std::invalid_argument("Input is too short for the transposed convolution");
  // Transposed product: each frame's taps of one channel lie side by side.
  Matrix taps(weight_.cols(), steps);
  multiply(view_mut(taps), view(weight_).t(), view(x).t(), false);
  Matrix y = Matrix::Zero(length, out_features_);
  for (Eigen::Index t = 0; t < steps; ++t) {
    const float* frame = taps.col(t).data();
    for (int o = 0; o < out_features_; ++o) {
      float* out = y.col(o).data();
      const float* tap = frame + int64_t{o} * kernel_size_;
      for (int k = 0; k < kernel_size_; ++k) {
        // Padding crops both ends. With stride 2, kernel 4, padding 1 and three frames the length
        // is 6, so frame 0 tap 0 lands at -1, frame 2 tap 3 lands at 6, and both are dropped.
        const int64_t pos = t * stride_ + k - padding_;
        if (pos >= 0 && pos < length) out[pos] += tap[k];
      }
    }
  }
  if (has_bias_) add_to_rows(y, bias_);
  return y;
}

void ConvTranspose1D::load(io::ParameterDict& dict, std::string prefix) {
  io::load_conv_transpose_weight(dict.get(prefix + "weight"), target(weight_));
  if (has_bias_) io::load_vector(dict.get(prefix + "bias"), target(bias_));
}

}  // namespace tts::layers
