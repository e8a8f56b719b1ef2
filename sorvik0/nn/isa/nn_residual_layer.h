#pragma once
// The legacy generation's skip connection. A "store" layer keeps the frames
// that reach it; a later residual layer works on the kept frames of the most
// recent store ("add": adds its frames to them, "mul": zeroes the kept
// frames whose own frame carries no activity, "cat": joins its frames to
// the kept ones column by column) and passes them on.

#include <memory>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class nn_residual_layer_t : public nn_arch_forward_layer_t {
 public:
  enum mode_t : int { NONE = 0, STORE = 1, ADD = 2, MUL = 3, CAT = 4 };

  // Sizes -1: the description loader gives it the previous layer's width.
  nn_residual_layer_t();

  std::string name() const override;
  // Keys "store", "add", "mul", "cat" (a later key wins). Refuses a line
  // without a mode: such a layer would drop the frames it receives.
  bool set_params(const sonaro::nn_params_t& args) override;
  int input_size() const override;   // isize, as the loader sets it
  int output_size() const override;  // size, as the loader sets it
  void reset() override;             // forgets the kept frames
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;     // LAYER_RESIDUAL
  int store_flag() const override;  // the mode
  // Applies `mode` to the kept frames with `in`. Throws
  // sonaro::runtime_exception when the shapes do not fit.
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;
  // The same, with the mode given: the network runs the keeper this way.
  const dense_matrix_t& apply(const dense_matrix_t& in, int mode);

  // A row is live when some column past the first reaches this value.
  static constexpr float kMaskThreshold = 0.05f;

 private:
  void add(const dense_matrix_t& in);
  void mask(const dense_matrix_t& in);
  const dense_matrix_t& join(const dense_matrix_t& in);

  dense_matrix_t kept;
  dense_matrix_t joined;  // the answer of "cat"
  int32_t mode = NONE;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
