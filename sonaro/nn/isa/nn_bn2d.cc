/*
 * Scales and shifts each channel by stored statistics: (x - mean) * weight / sqrt(var + 1e-5) +
 * bias. set_params() fixes the channel count and empties the vectors, load() fills them, and
 * forward() derives the width per channel from its input. The answer is a reference to a member
 * buffer, overwritten by the next forward().
 */
#include "sonaro/nn/isa/nn_bn2d.h"

#include <cmath>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/isa/nn_norm_params.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::string BN2d::name() const { return "sonaro::BN2d"; }

bool BN2d::set_params(const sonaro::nn_params_t& args) {
  num_features = num_features_param(args, "BN2d");
  if (num_features < 0) return false;
  size = isize = num_features;
  // Sized by load() from the tensors, once they match num_features.
  for (dense_vector_t* v : {&weight, &bias, &mean, &var}) v->resize(0);
  return true;
}

bool BN2d::load(sonaro::iof_t in) {
  return load_feature_vectors(in, {&weight, &bias, &mean, &var}, num_features, "BN2d::load(iof_t in) cur_size != 1");
}

int BN2d::input_size() const { return num_features; }

int BN2d::output_size() const { return num_features; }

// The four vectors are copied, so the clone shares no storage with this layer.
std::shared_ptr<sonaro::nn_layer_t> BN2d::clone() const {
  auto copy = std::make_shared<BN2d>();
  copy->size = size;
  copy->isize = isize;
  copy->num_features = num_features;
  copy->weight = weight;
  copy->bias = bias;
  copy->mean = mean;
  copy->var = var;
  return copy;
}

int BN2d::type_id() const { return sonaro::LAYER_BATCH_NORM_2D; }

const dense_matrix_t& BN2d::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  output.resize(in.rows(), in.cols());
  if (in.rows() == 0) return output;
  // The zero test comes first because it guards the modulo. With 3 channels, 12 columns pass and w
  // becomes 4, so channel 1 covers columns 4 to 7.
  if (num_features == 0 || in.cols() % num_features != 0)
    throw sonaro::runtime_exception("BN2d: input width " + std::to_string(in.cols()) + " is not a multiple of " +
                                    std::to_string(num_features) + " channels");
  const long w = in.cols() / num_features;
  for (long c = 0; c < num_features; ++c) {
    // The added 1e-5 keeps the divisor above zero for a channel whose variance is 0.
    const double denom = std::sqrt(static_cast<double>(var[c]) + 1e-5);
    const auto x = in.middleCols(c * w, w).array();
    const auto d = ((x - mean[c]) * weight[c]).template cast<double>();
    output.middleCols(c * w, w).array() = (d / denom + static_cast<double>(bias[c])).template cast<float>();
  }
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
