#pragma once
// The weights of a self-attention layer, shared by the layer and its clones
// and read-only once loaded.

#include <string>

#include "sonaro/core/input_file.h"
#include "sonaro/nn/isa/nn_affine_rows.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// One projection: X * weight (+ bias on every row when the bias is not empty).
struct lin_att_t {
  affine_weight_t weight;  // in x out (the file's [out, in] transposed)
  dense_vector_t bias;    // out, or empty

  // Reads weight [out, in] and, with `with_bias`, bias [out]. Logs at ERROR
  // and answers false for a record of the wrong rank or a bias that does not
  // fit the weight.
  bool load(sonaro::iof_t in, const std::string& name, bool with_bias);
  // into = X * weight (+ bias). `into` must be X.rows() x out.
  void apply(const_rows_ref_t x, rows_ref_t into) const { affine_rows(x, weight, bias, into); }
};

struct bias_att_t {
  dense_vector_t values;

  // Reads one 1-D record; logs at ERROR and answers false otherwise.
  bool load(sonaro::iof_t in, const std::string& name);
};

struct attn_params_t {
  int32_t n_heads = -1;
  lin_att_t query;
  lin_att_t key;
  lin_att_t value;
  lin_att_t position;  // no bias
  bias_att_t u_bias;
  bias_att_t v_bias;
  lin_att_t out;

  // The stream Q, K, V, OUT (weight and bias each), POS (weight),
  // POS_BIAS_U, POS_BIAS_V. Besides the rank messages it refuses, with an
  // ERROR line, tensors of different widths (every projection is d x d), an
  // odd width d (the positional table fills column pairs), and a head count
  // that is not a positive divisor of d.
  bool load(sonaro::iof_t in);
  // d; 0 before load.
  long width() const { return query.weight.cols(); }
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
