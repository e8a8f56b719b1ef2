#pragma once
// One-layer LSTM, forward only or both directions, with the tensors of a
// trained one-layer LSTM in their stored order (gates i, f, g, o). The forward
// direction carries its state from block to block; a block with a commit
// point leaves the state of that point, since the frames after it come again
// with the next block. With "multithread_pass" the directions of a block run
// on threads of their own.

#include <memory>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_recurrent_weights.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Shared by a layer and its clones; read-only once loaded.
struct lstm_params_t {
  recurrent_weights_t fwd;
  recurrent_weights_t bwd;  // the reverse direction
};

class nn_lstm_layer_t : public nn_arch_forward_layer_t {
 public:
  nn_lstm_layer_t();

  std::string name() const override;
  // "size" (H), "isize" (I), ("type", "bi") for both directions; then the
  // same list as options.
  bool set_params(const sonaro::nn_params_t& args) override;
  // "multithread_pass" ("1": threads), "lstm_fade" (factor on the retained
  // cell). An "lstm_fade" outside its declared range throws
  // sonaro::runtime_exception naming it.
  bool set_options(const sonaro::nn_params_t& options) override;
  // Four records per direction: input weight, recurrent weight, input bias,
  // recurrent bias. Sizes missing from the description come from the first record.
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;  // 2H with both directions, H otherwise
  // Zeroes every carried state.
  void reset() override;
  // Shares the weights, copies sizes and state; options take their defaults.
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // 2
  bool answers_blocks_as_whole() const override;  // forward only: the state carries over
  bool carries_state() const override;             // true
  bool takes_commit_point() const override;        // true
  void keep_state() override;
  void restore_state() override;
  // Reads ctx.commit_frames: with 0 < k < rows, the forward state after
  // frame k - 1 is the one the next block starts from.
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  // Throws the bare refusal; the callers say which layer.
  void read_options(const sonaro::nn_params_t& options);
  void size_state();
  void run_forward(const dense_matrix_t& in, long commit);
  void run_reverse(const dense_matrix_t& in);
  void run_threaded(const dense_matrix_t& in, long commit);

  dense_vector_t hidden;  // 1 x H: the last forward output row of the previous call
  dense_matrix_t output;
  dense_matrix_t fwd_gates;
  dense_vector_t cell;
  dense_vector_t cell_tanh;
  dense_vector_t saved_cell;  // the cell at the commit point
  dense_vector_t saved_cell_tanh;
  dense_matrix_t bwd_gates;
  dense_vector_t kept_hidden;  // keep_state's copy
  dense_vector_t kept_cell;
  dense_vector_t kept_cell_tanh;
  dense_vector_t bwd_cell;
  dense_vector_t bwd_cell_tanh;
  uint8_t direction = 1;  // 1 forward only, 3 both
  bool multithread_pass = false;
  float lstm_fade = 1.0f;
  std::shared_ptr<lstm_params_t> params;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
