#pragma once
// Context layer. Splice mode (size 0): a sliding window of ctx_size frames,
// stride apart, is spliced into one wide frame; streaming, with a delay of
// half a window. Window mode (size != 0): each frame is followed by the
// transformed frames of its window; no state between calls.

#include <memory>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

struct ctx_linear_params_t {
  int32_t ctx_size = 0;
  int32_t stride = 0;
  dense_matrix_t weight;  // size x isize, as in the file
  dense_vector_t bias;    // size
};

class nn_ctx_linear_layer_t : public nn_arch_forward_layer_t {
 public:
  nn_ctx_linear_layer_t();

  std::string name() const override;
  // "act" (default sigmoid), "isize", "size" (0: splice mode), "ctx_size", "stride".
  // Refuses a window of fewer than one frame, a stride below one, and an
  // output row (the window's frames side by side) wider than 2^20.
  bool set_params(const sonaro::nn_params_t& args) override;
  // Window mode: weight [size, isize], bias [size]. Splice mode: nothing.
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;
  // history becomes half rows of zeros.
  void reset() override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  bool carries_state() const override;  // splice mode: the history
  void keep_state() override;
  void restore_state() override;
  char activation() const override;
  void set_activation(const char& id) override;
  int type_id() const override;
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  long span() const;
  long half() const;
  const dense_matrix_t& forward_window(const dense_matrix_t& in);
  const dense_matrix_t& forward_splice(const dense_matrix_t& in, bool final);

  char act = 0;
  dense_matrix_t history;
  dense_matrix_t kept_history;  // keep_state's copy
  dense_matrix_t transformed;
  dense_matrix_t output;
  std::shared_ptr<ctx_linear_params_t> params;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
