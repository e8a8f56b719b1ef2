#pragma once
// Both ends of a skip connection. The network copies the frames at a "store"
// layer; the next "add" layer queues them and adds the oldest queued frames,
// scaled, to its current frames, so the sum stays aligned frame by frame when
// the layers in between hold frames back.

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_row_queue.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class nn_residual_layer_t : public nn_arch_forward_layer_t {
 public:
  std::string name() const override;
  // "store" (mode 1) or "add" (mode 2), "x_scale", "r_scale" (default 1).
  // Refuses a line with neither mode, or a factor outside its declared range.
  bool set_params(const sonaro::nn_params_t& args) override;
  int input_size() const override;   // -1
  int output_size() const override;  // -1
  // Empties the queue.
  void reset() override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  bool carries_state() const override;  // an "add" layer: its queue
  void keep_state() override;
  void restore_state() override;
  int type_id() const override;  // 16
  int store_flag() const override;
  // ctx.residual_mode 1: queue `in`; 2: r_scale * oldest queued + x_scale * in.
  // Throws sonaro::runtime_exception when fewer frames are queued than given
  // or the widths differ.
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  void queue(const dense_matrix_t& in);
  void add(const dense_matrix_t& in);

  dense_matrix_t output;
  row_queue_t stored;  // frames queued and not yet added, one buffer reused
  row_queue_t kept_stored;  // keep_state's copy
  int32_t store = 0;
  float r_scale = 0.0f;
  float x_scale = 0.0f;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
