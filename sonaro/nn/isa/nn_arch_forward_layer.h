#pragma once
// The layer interface of one build: forward passes on the build's own dense
// matrices. A layer owns the matrix it answers; the reference stays valid
// until its next forward.

#include <memory>

#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/nn/nn_layer.h"
#include "sonaro/nn/nn_layer_forward_ctx.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class nn_arch_forward_layer_t : public sonaro::nn_layer_t {
 public:
  // Throws sonaro::runtime_exception when `in` does not fit the layer.
  virtual const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) = 0;
  // Default: ignores the table and calls forward.
  virtual const dense_matrix_t& forward_ctx(const dense_matrix_t& in, std::shared_ptr<dnet_matrix_t>& table,
                                            sonaro::layer_forward_ctx_t& ctx);
  // True when consecutive blocks of an input (final only on the last, no
  // commit point) are answered with the rows of one call on the whole input.
  // Default: false.
  virtual bool answers_blocks_as_whole() const;
  // True when the layer carries state from one block into the next
  // (recurrent state, frames held back or kept as context). Default: false.
  virtual bool carries_state() const;
  // True when a block with ctx.commit_frames k (0 < k < rows) leaves the
  // state after its first k rows by itself. A layer that carries state
  // without it must answer a block given in two parts (final only on the
  // last) as it answers the whole: its network runs the rows after a commit
  // point from a copy of the state and then takes the copy back. Default: false.
  virtual bool takes_commit_point() const;
  // Copy the carried state into buffers kept across calls, and take that
  // copy back. Defaults: nothing.
  virtual void keep_state();
  virtual void restore_state();
  // Swaps `other` with the matrix the last forward answered, `answered`, so
  // that a network hands its result on without a copy, and answers true;
  // false, nothing swapped, when `answered` is not a buffer the layer
  // rebuilds on every forward. Default: false.
  virtual bool swap_answer(const dense_matrix_t& answered, dense_matrix_t& other);

 protected:
  // swap_answer of a layer whose every forward rebuilds `output` whole.
  static bool swap_rebuilt(const dense_matrix_t& answered, dense_matrix_t& output, dense_matrix_t& other);
};

// Throws sonaro::runtime_exception "<layer>: input width W, expected E".
void check_input_width(const char* layer, const dense_matrix_t& in, long expected);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
