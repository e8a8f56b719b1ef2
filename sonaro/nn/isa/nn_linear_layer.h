#pragma once
// Fully connected layer with an activation: Y = act(X * W + b).

#include <memory>

#include "sonaro/nn/isa/nn_affine_rows.h"
#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Shared by a layer and its clones; written only before the first clone.
struct linear_params_t {
  affine_weight_t weight;  // isize x size once loaded (the file's [size, isize] transposed)
  dense_vector_t bias;    // size
  bool loaded = false;     // the tensors were read
};

class nn_linear_layer_t : public nn_arch_forward_layer_t {
 public:
  nn_linear_layer_t();

  std::string name() const override;
  // "size", "isize", "act" (default sigmoid).
  bool set_params(const sonaro::nn_params_t& args) override;
  // weight [size, isize], then bias [size] (or one row).
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  char activation() const override;
  void set_activation(const char& id) override;
  int type_id() const override;
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;
  bool swap_answer(const dense_matrix_t& answered, dense_matrix_t& other) override;
  bool answers_blocks_as_whole() const override;  // true: row by row

 protected:
  // The output of the product before a width-changing activation (glu).
  const dense_matrix_t& affine_forward(const dense_matrix_t& in, dense_matrix_t& into) const;

  // What a refused description token is reported under.
  const char* settings_label = "nn_linear_layer_t";
  char act = 0;
  dense_matrix_t output;
  dense_matrix_t affine;
  std::shared_ptr<linear_params_t> params;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
