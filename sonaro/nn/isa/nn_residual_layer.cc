/*
 * Adds a residual connection by means of a queue of frames. A forward call in mode 1 appends its
 * input to the queue; a call in mode 2 takes as many frames from the front, scales both sides and
 * sums them into output. The two may come in blocks of different lengths, as long as enough frames
 * are queued before each addition and the width stays the same.
 */
#include "sonaro/nn/isa/nn_residual_layer.h"

#include <string>
#include <utility>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::string nn_residual_layer_t::name() const { return "sonaro::nn_residual_layer_t"; }

bool nn_residual_layer_t::set_params(const sonaro::nn_params_t& args) {
  // The scales return to 1 on each call, while store keeps its earlier value when the list names
  // neither role.
  x_scale = 1.0f;
  r_scale = 1.0f;
  const bool read = sonaro::read_layer_settings("nn_residual_layer_t", [&] {
    for (const auto& [key, value] : args) {
      const auto factor = [&] { return sonaro::layer_real_setting(sonaro::kResidualSettings, key, value); };
      // The presence of the key decides and its value is ignored; if both keys appear, the later
      // one wins.
      if (key == "store") store = 1;
      else if (key == "add") store = 2;
      else if (key == "x_scale") x_scale = factor();
      else if (key == "r_scale") r_scale = factor();
    }
  });
  if (!read) return false;
  if (store == 0) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_residual_layer_t: neither store nor add";
    return false;
  }
  return true;
}

int nn_residual_layer_t::input_size() const { return -1; }

int nn_residual_layer_t::output_size() const { return -1; }

void nn_residual_layer_t::reset() { stored.reset(0); }

std::shared_ptr<sonaro::nn_layer_t> nn_residual_layer_t::clone() const {
  // The copy takes the settings but starts with an empty queue and no output.
  auto copy = std::make_shared<nn_residual_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->store = store;
  copy->r_scale = r_scale;
  copy->x_scale = x_scale;
  return copy;
}

bool nn_residual_layer_t::carries_state() const { return store == 2; }

void nn_residual_layer_t::keep_state() { kept_stored = stored; }

// The swap avoids a copy but leaves the abandoned queue in kept_stored, so a second restore
// without a keep_state between them would bring that one back.
void nn_residual_layer_t::restore_state() { std::swap(stored, kept_stored); }

int nn_residual_layer_t::type_id() const { return 16; }

int nn_residual_layer_t::store_flag() const { return store; }

const dense_matrix_t& nn_residual_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) {
  // The mode of the call decides here, not the store flag. Queueing does not touch output, so the
  // reference returned then holds no result of this call.
  if (ctx.residual_mode == 1) queue(in);
  else if (ctx.residual_mode == 2) add(in);
  return output;
}

void nn_residual_layer_t::queue(const dense_matrix_t& in) {
  if (in.rows() == 0) return;
  // An empty queue takes its width from the next frames, so the width may change only once
  // everything queued has been used up.
  if (stored.rows() == 0) stored.reset(in.cols());
  if (in.cols() != stored.cols())
    throw sonaro::runtime_exception("nn_residual_layer_t: storing frames of width " + std::to_string(in.cols()) +
                                    " after width " + std::to_string(stored.cols()));
  stored.append(in.rows()) = in;
}

void nn_residual_layer_t::add(const dense_matrix_t& in) {
  const long frames = in.rows();
  // Without frames there is nothing to match against the queue, and the result is empty but keeps
  // the input's width.
  if (frames == 0) {
    output.resize(0, in.cols());
    return;
  }
  if (stored.rows() < frames || stored.cols() != in.cols())
    throw sonaro::runtime_exception("nn_residual_layer_t: adding " + std::to_string(frames) + " frames of width " +
                                    std::to_string(in.cols()) + " to " + std::to_string(stored.rows()) +
                                    " stored frames of width " + std::to_string(stored.cols()));
  // With r_scale 0.5 and x_scale 1, a stored 4 and an input of 3 give 5.
  output.noalias() = r_scale * stored.block(0, frames) + x_scale * in;
  // Dropped only after the sum has read them. With 10 frames queued and 4 added, 6 stay for the
  // next block.
  stored.drop_front(frames);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
