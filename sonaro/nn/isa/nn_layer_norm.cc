/*
 * Normalises each row to zero mean and near unit variance, then applies a learned scale and shift;
 * in scale mode it only multiplies by a factor and needs no tensors. set_params picks the mode and
 * the width, load fills weight and bias, and forward works on a copy of the input held in output.
 * Clones get their own copies of the vectors.
 */
#include "sonaro/nn/isa/nn_layer_norm.h"

#include <cmath>

#include "sonaro/nn/isa/nn_norm_params.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::string layer_norm_t::name() const { return "sonaro::layer_norm_t"; }

bool layer_norm_t::set_params(const sonaro::nn_params_t& args) {
  scale_mode = false;
  num_features = num_features_param(args, "layer_norm_t");
  for (const auto& pair : args)
    if (pair.first == "scale_mode") scale_mode = true;
  // A negative count fails in scale mode as well.
  if (num_features < 0) return false;
  size = isize = num_features;
  // Sized by load() from the tensors, once they match num_features (the
  // scale mode has none).
  weight.resize(0);
  bias.resize(0);
  return true;
}

bool layer_norm_t::load(sonaro::iof_t in) {
  if (scale_mode) return true;
  return load_feature_vectors(in, {&weight, &bias}, num_features, "layer_norm_t::load(iof_t in) cur_size != 1");
}

int layer_norm_t::input_size() const { return num_features; }

int layer_norm_t::output_size() const { return num_features; }

std::shared_ptr<sonaro::nn_layer_t> layer_norm_t::clone() const {
  auto copy = std::make_shared<layer_norm_t>();
  copy->size = size;
  copy->isize = isize;
  copy->num_features = num_features;
  copy->scale_mode = scale_mode;
  copy->weight = weight;
  copy->bias = bias;
  return copy;
}

int layer_norm_t::type_id() const { return 5; }

bool layer_norm_t::answers_blocks_as_whole() const { return true; }

const dense_matrix_t& layer_norm_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  if (scale_mode) {
    output = in * static_cast<float>(std::sqrt(static_cast<double>(in.cols())));
    return output;
  }
  if (in.rows() != 0) check_input_width("layer_norm_t", in, num_features);
  output = in;
  const float n = static_cast<float>(in.cols());
  for (long r = 0; r < output.rows(); ++r) {
    auto x = output.row(r).array();
    x -= x.sum() / n;
    // The mean is already removed, so the mean square is the variance: 1 and 3 become -1 and 1
    // with variance 1. The added term keeps the division finite for a row of zeros, which comes
    // out as the bias.
    const float var = x.square().sum() / n + 1e-5f;
    x *= 1.0f / std::sqrt(var);
    x = x * weight.array() + bias.array();
  }
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
