#pragma once
// Table lookup: the first input row holds N ids (as floats, truncated toward
// zero); the output has one table row per id (N rows of D values). Its sizes
// are named as its description line names them, "isize" D and "size" V: an
// embedding answers output_size V, its count of ids, though its rows are D
// wide.

#include <memory>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Shared by a layer and its clones; read-only after load.
struct embedding_params_t {
  dense_matrix_t table;  // V ids x D values
};

class nn_embedding_layer_t : public nn_arch_forward_layer_t {
 public:
  nn_embedding_layer_t();

  std::string name() const override;
  // "size" (V, the number of ids) and "isize" (D); load replaces both.
  bool set_params(const sonaro::nn_params_t& args) override;
  bool load(sonaro::iof_t in) override;  // the table [V, D]
  int input_size() const override;   // D
  int output_size() const override;  // V
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // LAYER_EMBEDDING
  // Throws sonaro::runtime_exception for an id outside [0, V).
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  dense_matrix_t output;
  std::shared_ptr<embedding_params_t> params;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
