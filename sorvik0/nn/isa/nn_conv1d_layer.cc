/*
 * Convolves the frames of one block along time in one of three ways, chosen by kernel and groups:
 * a plain matrix product, a per-channel weighted sum, or a product over gathered frames.
 * set_params comes first, because load checks the tensor shapes against its settings, and forward
 * then uses the transposed weight. Clones share the loaded parameters but have their own work
 * buffers. The matrix that forward returns is such a buffer and is overwritten by the layer's next
 * call.
 */
#include "sorvik0/nn/isa/nn_conv1d_layer.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_numpy_loader.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_conv1d_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

nn_conv1d_layer_t::nn_conv1d_layer_t() : params(std::make_shared<conv1d_params_t>()) {
  // The sizes start negative, as kernel, stride and dilation do, so a setting left out of the
  // arguments fails the range check in set_params.
  size = -1;
  isize = -1;
}

std::string nn_conv1d_layer_t::name() const { return "sonaro::nn_conv1d_layer_t"; }

bool nn_conv1d_layer_t::set_params(const sonaro::nn_params_t& args) {
  conv1d_params_t& p = *params;
  const bool read = sonaro::read_layer_settings("nn_conv1d_layer_t", [&] {
    // Keys outside this list are passed over without an error, and their values are not parsed.
    for (const auto& [key, value] : args) {
      const auto number = [&] { return sonaro::layer_int_setting(sonaro::kConv1dSettings, key, value); };
      if (key == "isize") isize = number();
      else if (key == "size") size = number();
      else if (key == "kernel") p.kernel = number();
      else if (key == "stride") p.stride = number();
      else if (key == "padding") p.padding = number();
      else if (key == "dilation") p.dilation = number();
      else if (key == "groups") p.groups = number();
    }
  });
  if (!read) return false;
  SONARO_LOG(sonaro::LOG_DEBUG) << "Conv1d: size(i/o)=" << isize << "/" << size << "; /ker/stride/pad/dil/grp=/"
                                << p.kernel << "/" << p.stride << "/" << p.padding << "/" << p.dilation << "/"
                                << p.groups;
  // A stride of 0 would never leave the first frame.
  if (p.kernel < 1 || p.stride < 1 || p.dilation < 1 || size < 0 || isize < 0) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Conv1d: kernel, stride and dilation must be at least 1, sizes at least 0";
    return false;
  }
  return true;
}

// One group per channel, with as many outputs as inputs: each channel is filtered by itself.
bool nn_conv1d_layer_t::depthwise() const { return params->groups == size && size == isize; }

long nn_conv1d_layer_t::weight_rows() const {
  const conv1d_params_t& p = *params;
  // Kernel 1 is tested before depthwise, in the same order as in forward, so both agree on the
  // layout. Kernel 3 with isize 4, size 8 and groups 1 calls for 12 x 8 as stored, which is 8 x 12
  // in the file.
  if (p.kernel == 1) return isize;
  if (depthwise()) return p.kernel;
  return static_cast<long>(p.kernel) * isize;
}

long nn_conv1d_layer_t::weight_cols() const { return params->kernel != 1 && depthwise() ? isize : size; }

bool nn_conv1d_layer_t::load(sonaro::iof_t in) {
  // A layer of size 0 reads nothing from the stream.
  if (size == 0) return true;
  conv1d_params_t& p = *params;
  dense_matrix_t weight;
  // The weight record precedes the bias record in the stream, so the two reads cannot change
  // places.
  if (load_numpy_matrix(in, weight) != 2) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) size != 2";
    return false;
  }
  if (load_numpy_vector(in, p.bias) != 1) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) size != 1";
    return false;
  }
  const bool supported = p.kernel == 1 || depthwise() || p.groups == 1;
  // A shape other than the settings' would be read out of bounds.
  if (supported && (weight.cols() != weight_rows() || weight.rows() != weight_cols())) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) weight of " << weight.rows() << " x "
                                  << weight.cols() << " for " << weight_cols() << " x " << weight_rows();
    return false;
  }
  if (supported && !depthwise() && p.bias.size() != size) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_conv1d_layer_t::load(iof_t in) bias of " << p.bias.size() << " for " << size;
    return false;
  }
  // Transposed so that a matrix with one frame per row can be multiplied by it from the left.
  p.weight = weight.transpose();
  return true;
}

int nn_conv1d_layer_t::input_size() const { return isize; }

// Taken from the weight, not from the settings, so it is 0 until load has stored one.
int nn_conv1d_layer_t::output_size() const { return static_cast<int>(params->weight.cols()); }

std::shared_ptr<sonaro::nn_layer_t> nn_conv1d_layer_t::clone() const {
  auto copy = std::make_shared<nn_conv1d_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->params = params;
  return copy;
}

int nn_conv1d_layer_t::type_id() const { return sonaro::LAYER_CONV1D; }

const dense_matrix_t& nn_conv1d_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  const conv1d_params_t& p = *params;
  // Without frames or without a weight the answer keeps the frame count and is all zeros.
  if (in.rows() == 0 || p.weight.size() == 0) {
    output.setZero(in.rows(), output_size());
    return output;
  }
  if (p.kernel == 1) {
    check_input_width("nn_conv1d_layer_t", in, p.weight.rows());
    output.noalias() = in * p.weight;
    output.rowwise() += p.bias;
  } else if (depthwise()) {
    depthwise_forward(in);
  } else if (p.groups != 1) {
    std::cerr << "Conv1d: unsupported mode..." << std::endl;
    output = in;
  } else {
    dilated_forward(in);
  }
  return output;
}

void nn_conv1d_layer_t::depthwise_forward(const dense_matrix_t& in) {
  const dense_matrix_t& w = params->weight;
  check_input_width("nn_conv1d_layer_t", in, w.cols());
  const long frames = in.rows();
  // Kernel 3 reads one frame on each side; kernel 4 gives half = 2 and after = 1, so output frame
  // 5 reads frames 3 to 6 with taps 0 to 3.
  const long half = w.rows() / 2;
  // An even kernel has one tap fewer after the centre than before it.
  const long after = w.rows() - 1 - half;
  // The loop below adds into the output, and rows skipped by the stride keep these zeros.
  output.setZero(frames, in.cols());
  for (long h = 0; h < frames; h += params->stride) {
    // Clipping the range to the block acts as zero padding: at frame 0 a kernel of 3 uses only
    // taps 1 and 2.
    const long last = std::min(h + after, frames - 1);
    for (long t = std::max(h - half, 0L); t <= last; ++t)
      output.row(h).array() += in.row(t).array() * w.row(t - h + half).array();
  }
}

void nn_conv1d_layer_t::dilated_forward(const dense_matrix_t& in) {
  const conv1d_params_t& p = *params;
  check_input_width("nn_conv1d_layer_t", in, isize);
  const long frames = in.rows();
  const long width = in.cols();
  // Kernel 3 with dilation 2 gives half = 2, so frame t0 reads t0 - 2, t0 and t0 + 2; kernel 2
  // with dilation 1 gives half = 1 and reads t0 - 1 and t0.
  const long half = ((p.kernel - 1L) * p.dilation + 1) / 2;
  // Taps outside the block and rows skipped by the stride stay zero. Each row holds the taps one
  // after another, isize values each, matching the row order of the weight.
  gathered.setZero(frames, width * p.kernel);
  for (long t0 = 0; t0 < frames; t0 += p.stride)
    for (long k = 0; k < p.kernel; ++k) {
      const long t = t0 - half + k * p.dilation;
      if (t >= 0 && t < frames) gathered.row(t0).segment(k * width, width) = in.row(t);
    }
  output.noalias() = gathered * p.weight;
  output.rowwise() += p.bias;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
