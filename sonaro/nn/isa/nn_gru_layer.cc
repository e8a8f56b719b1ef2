/*
 * Runs a GRU over the input rows and writes each frame's hidden state straight into output, where
 * the next step reads it back as its previous state. forward zeroes output, checks the width and
 * calls run_direction once or twice; the reverse pass fills the right half of the columns. Input
 * projections are computed for a block of frames at once, the recurrent part frame by frame.
 * Clones share the weights but not the buffers.
 */
#include "sonaro/nn/isa/nn_gru_layer.h"

#include <algorithm>

#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_affine_rows.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

nn_gru_layer_t::nn_gru_layer_t() : params(std::make_shared<gru_params_t>()) {}

std::string nn_gru_layer_t::name() const { return "sonaro::gru_layer_t"; }

bool nn_gru_layer_t::set_params(const sonaro::nn_params_t& args) {
  size = -1;
  isize = -1;
  direction = 1;
  return sonaro::read_layer_settings("nn_gru_layer_t", [&] {
    for (const auto& [key, value] : args) {
      if (key == "size") size = sonaro::layer_int_setting(sonaro::kWidthSettings, key, value);
      else if (key == "isize") isize = sonaro::layer_int_setting(sonaro::kWidthSettings, key, value);
      else if (key == "type" && value == "bi") direction = 3;
    }
  });
}

bool nn_gru_layer_t::load(sonaro::iof_t in) {
  // The forward records come first in the stream, then the reverse ones. The 3 is the number of
  // gate groups, matching the 3 * h columns of the projections.
  gru_params_t& p = *params;
  if (!load_recurrent_weights(in, "nn_gru_layer_t", 3, size, isize, p.fwd))
    return false;
  return direction != 3 ||
         load_recurrent_weights(in, "nn_gru_layer_t", 3, size, isize, p.bwd);
}

int nn_gru_layer_t::input_size() const { return isize; }

int nn_gru_layer_t::output_size() const { return direction == 3 ? 2 * size : size; }

void nn_gru_layer_t::reset() {
  for (dense_matrix_t* m : {&output, &fwd_input_projection, &fwd_recurrent_projection, &bwd_input_projection,
                            &bwd_recurrent_projection})
    m->setZero();
  fwd_candidate.setZero();
  bwd_candidate.setZero();
}

std::shared_ptr<sonaro::nn_layer_t> nn_gru_layer_t::clone() const {
  auto copy = std::make_shared<nn_gru_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->direction = direction;
  copy->params = params;
  return copy;
}

int nn_gru_layer_t::type_id() const { return 3; }

void nn_gru_layer_t::run_direction(const dense_matrix_t& in, bool reverse) {
  const gru_params_t& p = *params;
  const affine_weight_t& input_weight = reverse ? p.bwd.input : p.fwd.input;
  const dense_matrix_t& recurrent_weight = reverse ? p.bwd.recurrent : p.fwd.recurrent;
  const dense_vector_t& input_bias = reverse ? p.bwd.input_bias : p.fwd.input_bias;
  const dense_vector_t& recurrent_bias = reverse ? p.bwd.recurrent_bias : p.fwd.recurrent_bias;
  dense_matrix_t& g = reverse ? bwd_input_projection : fwd_input_projection;
  dense_matrix_t& r = reverse ? bwd_recurrent_projection : fwd_recurrent_projection;
  dense_vector_t& n = reverse ? bwd_candidate : fwd_candidate;

  const long h = size;
  const long frames = in.rows();
  const long column = reverse ? h : 0;
  // The scratch matrices never need more than one block of rows, however long the input is.
  const long block = std::min(frames, kRecurrentBlockRows);
  ensure_rows(g, block, 3 * h);
  ensure_rows(r, block, 3 * h);
  n.resize(h);
  for (long done = 0; done < frames; done += block) {
    const long count = std::min(block, frames - done);
    // In reverse the blocks are cut from the end: 10 frames in blocks of 4 give frames 6 to 9,
    // then 2 to 5, then 0 to 1. Rows inside a block stay in time order, hence the t - t0 index
    // below.
    const long t0 = reverse ? frames - done - count : done;  // first frame of the block in time
    affine_rows(in.middleRows(t0, count), input_weight, input_bias, g.topRows(count));
    for (long step = done; step < done + count; ++step) {
      const long t = reverse ? frames - 1 - step : step;
      const long previous = reverse ? t + 1 : t - 1;
      auto state = output.row(t).segment(column, h);
      auto r_row = r.row(t - t0);
      // The first step has a zero previous state, so its recurrent projection is the bias alone.
      if (step > 0) r_row.noalias() = output.row(previous).segment(column, h) * recurrent_weight.transpose();
      else r_row.setZero();
      r_row += recurrent_bias;
      auto gates = g.row(t - t0).array();
      auto rec = r_row.array();
      // Both gates must be ready before the next line, which uses r. Writing through the array
      // view changes g itself.
      gates.head(2 * h) = (1.0f + (-(gates.head(2 * h) + rec.head(2 * h))).exp()).inverse();  // r, z
      // The reset gate scales the recurrent projection with its bias already added, not the state
      // before the product.
      n.array() = (gates.tail(h) + gates.head(h) * rec.tail(h)).tanh();
      // These steps form z * previous + (1 - z) * n in place: previous 1, n 0.5 and z 0.25 go 0.5,
      // 0.125, 0.625. On the first step state is the row forward zeroed, which stands for the zero
      // previous state.
      if (step > 0) state = output.row(previous).segment(column, h);
      state -= n;
      state.array() *= gates.segment(h, h);
      state += n;
    }
  }
}

const dense_matrix_t& nn_gru_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  // Zeroing is needed, not just sizing: the first step of each direction reads its own row as the
  // zero state.
  output.setZero(in.rows(), output_size());
  if (in.rows() == 0) return output;
  check_input_width("nn_gru_layer_t", in, isize);
  run_direction(in, false);
  if (direction == 3) run_direction(in, true);
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
