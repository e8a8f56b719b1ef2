/*
 * Normalises each feature column with stored statistics. Loading turns ((x - mean) * inv_std) *
 * weight + bias into one multiplication and one addition per value, which is all that forward
 * does. The feature count must be set by set_params before load, which checks the tensors against
 * it.
 */
#include "sonaro/nn/isa/nn_batch_norm_1d.h"

#include <cmath>

#include "sonaro/nn/isa/nn_norm_params.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::string batch_norm_1d::name() const { return "sonaro::batch_norm_1d"; }

bool batch_norm_1d::set_params(const sonaro::nn_params_t& args) {
  num_features = num_features_param(args, "batch_norm_1d");
  if (num_features < 0) return false;
  size = isize = num_features;
  // Sized by load() from the tensors, once they match num_features.
  for (dense_vector_t* v : {&mean, &inv_std, &scale, &shift}) v->resize(0);
  return true;
}

// The tensors are read into locals, so a refused stream leaves the current vectors alone.
bool batch_norm_1d::load(sonaro::iof_t in) {
  dense_vector_t weight, bias, running_mean, running_var;
  if (!load_feature_vectors(in, {&weight, &bias, &running_mean, &running_var}, num_features,
                            "batch_norm_1d::load(iof_t in) cur_size != 1"))
    return false;
  mean = running_mean;
  inv_std.resize(num_features);
  // The added 1e-5 keeps a zero variance finite: its factor is about 316.
  for (long i = 0; i < num_features; ++i)
    inv_std[i] = static_cast<float>(1.0 / std::sqrt(static_cast<double>(running_var[i]) + 1e-5));
  scale = weight.cwiseProduct(inv_std);
  // With weight 2, bias 1, mean 3 and variance 4, inv_std is about 0.5, so scale is 1 and shift is
  // 1 - 0.5 * 3 * 2 = -2. An input of 5 then gives 3, as (5 - 3) * 0.5 * 2 + 1 does.
  shift = bias - inv_std.cwiseProduct(mean).cwiseProduct(weight);
  return true;
}

int batch_norm_1d::input_size() const { return num_features; }

int batch_norm_1d::output_size() const { return num_features; }

std::shared_ptr<sonaro::nn_layer_t> batch_norm_1d::clone() const {
  auto copy = std::make_shared<batch_norm_1d>();
  copy->size = size;
  copy->isize = isize;
  copy->num_features = num_features;
  copy->mean = mean;
  copy->inv_std = inv_std;
  copy->scale = scale;
  copy->shift = shift;
  return copy;
}

int batch_norm_1d::type_id() const { return sonaro::LAYER_BATCH_NORM_1D; }

bool batch_norm_1d::answers_blocks_as_whole() const { return true; }

const dense_matrix_t& batch_norm_1d::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  // An input without rows skips the width check and keeps its own column count in the result.
  if (in.rows() != 0) check_input_width("batch_norm_1d", in, num_features);
  output.resize(in.rows(), in.rows() ? num_features : in.cols());
  if (in.rows() == 0) return output;
  output.array() = in.array().rowwise() * scale.array();
  output.rowwise() += shift;
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
