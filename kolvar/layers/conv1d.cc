#include "kolvar/layers/conv1d.h"

#include <algorithm>
#include <vector>

#include "kolvar/layers/elementwise.h"
#include "kolvar/layers/product.h"

namespace tts::layers {
namespace {

constexpr Eigen::Index kBlockFrames = 128;

// Scratch for the padded or unfolded input, kept across calls and layers so
// that a convolution allocates only while this thread meets a larger input
// than before. Per thread: the layers themselves stay read-only.
float* scratch(Eigen::Index size) {
  thread_local std::vector<float> buffer;
  if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
  return buffer.data();
}

}  // namespace

Conv1D::Conv1D(int in_features, int out_features, int kernel_size, int stride, int padding,
               int dilation, bool has_bias, int groups)
    : has_bias_(has_bias),
      out_features_(out_features),
      kernel_size_(kernel_size),
      stride_(stride),
      padding_(padding),
      dilation_(dilation),
      groups_(groups) {
  if (groups < 1 || kernel_size < 1 || stride < 1 || dilation < 1 || padding < 0) {
    throw std::invalid_argument("Invalid convolution parameters");
  }
  if (in_features % groups != 0) throw std::invalid_argument("in_features must be divisible by groups");
  if (out_features % groups != 0) throw std::invalid_argument("out_features must be divisible by groups");
  checked_size(in_features, kernel_size);
  weight_.resize(checked_size(int64_t{in_features} * kernel_size / groups, out_features), out_features);
  bias_.resize(has_bias ? out_features : 0);
}

Eigen::Index Conv1D::output_frames(const Matrix& x) const {
  const Eigen::Index in_features = weight_.rows() / kernel_size_ * groups_;
  if (x.cols() != in_features) throw std::invalid_argument("Invalid number of input channels");
  // Floor division: truncation would give a frame to inputs shorter than one stride of the span.
  const int64_t span = int64_t{dilation_} * (kernel_size_ - 1) + 1;
  const int64_t room = int64_t{x.rows()} + 2 * int64_t{padding_} - span;
  const int64_t frames = (room >= 0 ? room / stride_ : -((-room + stride_ - 1) / stride_)) + 1;
  if (frames < 0) throw std::invalid_argument("Input is shorter than the convolution kernel");
  return frames;
}

Matrix Conv1D::forward(const Matrix& x) const {
  Matrix y(output_frames(x), out_features_);
  if (groups_ > 1 && groups_ == x.cols() && groups_ == out_features_) {
    forward_depthwise(x, y);
  } else {
    for (int g = 0; g < groups_; ++g) forward_group(x, g, y);
  }
  if (has_bias_) add_to_rows(y, bias_);
  return y;
}

void Conv1D::forward_add(const Matrix& x, Matrix& y) const {
  const Eigen::Index frames = output_frames(x);
  if (y.rows() != frames || y.cols() != out_features_) throw std::invalid_argument("Invalid shape of the sum");
  if (stride_ != 1 || groups_ != 1) {
    add_to(y, forward(x));
    return;
  }
  if (has_bias_) add_to_rows(y, bias_);
  forward_group_by_taps(x, weight_, y, true);
}

void Conv1D::forward_group(const Matrix& x, int group, Matrix& y) const {
  const Eigen::Index channels = x.cols() / groups_;
  const Eigen::Index outs = out_features_ / groups_;
  const Eigen::Index frames = y.rows();
  const Eigen::Index steps = x.rows();
  const auto input = x.middleCols(group * channels, channels);
  const auto weight = weight_.middleCols(group * outs, outs);
  if (stride_ == 1) {
    auto out = y.middleCols(group * outs, outs);
    forward_group_by_taps(input, weight, out, false);
    return;
  }
  float* buffer = scratch(std::min(frames, kBlockFrames) * weight_.rows());
  for (Eigen::Index start = 0; start < frames; start += kBlockFrames) {
    const Eigen::Index n = std::min(frames - start, kBlockFrames);
    Eigen::Map<Matrix> unfolded(buffer, n, weight_.rows());
    for (Eigen::Index ch = 0; ch < channels; ++ch) {
      const float* column = input.col(ch).data();
      for (int k = 0; k < kernel_size_; ++k) {
        float* dst = unfolded.col(k * channels + ch).data();
        const Eigen::Index t0 = stride_ * start - padding_ + Eigen::Index{k} * dilation_;
        // Rows whose tap falls inside the input, 0 <= t0 + r * stride < steps, are
        // copied without a test per element; the padding around them is zero.
        const Eigen::Index first = std::min<Eigen::Index>(n, t0 >= 0 ? 0 : (-t0 + stride_ - 1) / stride_);
        const Eigen::Index last =
            std::max<Eigen::Index>(first, std::min<Eigen::Index>(n, steps - t0 <= 0 ? 0 : (steps - t0 - 1) / stride_ + 1));
        std::fill(dst, dst + first, 0.0f);
        if (stride_ == 1) {
          std::copy(column + t0 + first, column + t0 + last, dst + first);
        } else {
          for (Eigen::Index r = first; r < last; ++r) dst[r] = column[t0 + r * stride_];
        }
        std::fill(dst + last, dst + n, 0.0f);
      }
    }
    auto out = y.block(start, group * outs, n, outs);
    multiply(view_mut(out), view(unfolded), view(weight), false);
  }
}

// With unit stride, tap k of every frame reads one run of the padded input,
// so each tap is a single product straight from it, with nothing unfolded.
void Conv1D::forward_group_by_taps(const Eigen::Ref<const Matrix>& input, const Eigen::Ref<const Matrix>& weight,
                                   Eigen::Ref<Matrix> y, bool accumulate) const {
  const Eigen::Index channels = input.cols();
  const Eigen::Index rows = input.rows() + 2 * Eigen::Index{padding_};
  Eigen::Map<Matrix> padded(scratch(rows * channels), rows, channels);
  padded.topRows(padding_).setZero();
  padded.middleRows(padding_, input.rows()) = input;
  padded.bottomRows(padding_).setZero();
  for (int k = 0; k < kernel_size_; ++k) {
    multiply(view_mut(y), view(padded.middleRows(Eigen::Index{k} * dilation_, y.rows())),
             view(weight.middleRows(k * channels, channels)), accumulate || k > 0);
  }
}

// One channel per group: a small product per channel would cost more than the
// taps themselves.
void Conv1D::forward_depthwise(const Matrix& x, Matrix& y) const {
  const Eigen::Index steps = x.rows();
  for (Eigen::Index ch = 0; ch < x.cols(); ++ch) {
    const float* in = x.col(ch).data();
    float* out = y.col(ch).data();
    std::fill(out, out + y.rows(), 0.0f);
    for (int k = 0; k < kernel_size_; ++k) {
      const float w = weight_(k, ch);
      const Eigen::Index offset = Eigen::Index{k} * dilation_ - padding_;
      // Frames whose tap k falls inside the input: 0 <= r * stride + offset < steps.
      const Eigen::Index first = offset >= 0 ? 0 : (-offset + stride_ - 1) / stride_;
      const Eigen::Index last = std::min<Eigen::Index>(y.rows(), steps - offset <= 0 ? 0 : (steps - offset - 1) / stride_ + 1);
      for (Eigen::Index r = first; r < last; ++r) out[r] += w * in[r * stride_ + offset];
    }
  }
}

void Conv1D::load(io::ParameterDict& dict, std::string prefix) {
  Matrix stored(weight_.rows(), weight_.cols());
  io::load_conv_weight(dict.get(prefix + "weight"), target(stored));
  // Tap-major rows, so one tap's weights over a group's channels are one block.
  const Eigen::Index channels = weight_.rows() / kernel_size_;
  for (Eigen::Index c = 0; c < channels; ++c) {
    for (int k = 0; k < kernel_size_; ++k) weight_.row(k * channels + c) = stored.row(c * kernel_size_ + k);
  }
  if (has_bias_) io::load_vector(dict.get(prefix + "bias"), target(bias_));
}

}  // namespace tts::layers
