#include "sonaro/nn/isa/nn_att_linear_layer.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

nn_att_linear_layer_t::nn_att_linear_layer_t() { settings_label = "nn_att_linear_layer_t"; }

std::string nn_att_linear_layer_t::name() const { return "sonaro::nn_att_linear_layer_t"; }

std::shared_ptr<sonaro::nn_layer_t> nn_att_linear_layer_t::clone() const {
  auto copy = std::make_shared<nn_att_linear_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->act = act;
  copy->params = params;
  return copy;
}

int nn_att_linear_layer_t::type_id() const { return sonaro::LAYER_ATT_LINEAR; }

bool nn_att_linear_layer_t::answers_blocks_as_whole() const { return false; }

const dense_matrix_t& nn_att_linear_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  if (in.rows() == 0) {  // no frames to pool, and a softmax over none has no value
    output.resize(0, in.cols());
    return output;
  }
  affine_forward(in, affine);
  // Softmax down each column; rows are contiguous, so work a row at a time.
  const dense_vector_t top = affine.colwise().maxCoeff();
  affine.rowwise() -= top;
  affine = affine.array().exp().matrix();
  const dense_vector_t total = affine.colwise().sum();
  affine.array().rowwise() /= total.array();
  output.noalias() = affine.transpose() * in;
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
