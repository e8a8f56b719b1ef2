/*
 * Runs an LSTM over the input rows, forward in time and optionally in reverse, with h output
 * columns per direction. forward sizes output and then calls run_forward and run_reverse, in turn
 * or on threads; both project the input a block at a time and hand each frame to lstm_step. The
 * forward direction carries its hidden and cell state from call to call until reset, and a commit
 * point can set that state back to an earlier frame. load must succeed before forward, since it
 * sizes the state.
 */
#include "sonaro/nn/isa/nn_lstm_layer.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_affine_rows.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

using row_ref_t = Eigen::Ref<dense_vector_t>;
using const_row_ref_t = Eigen::Ref<const dense_vector_t>;

// The forwarding reference lets temporary views such as a.head(n) be passed; the assignment writes
// through them into the gate row.
template <typename T>
void sigmoid_in_place(T&& x) {
  x = (1.0f + (-x).exp()).inverse();
}

// One step on the gate row p (input projection and input bias already in).
// h is the previous hidden state, absent on a direction's first step from zero.
void lstm_step(row_ref_t p, const const_row_ref_t* h, const dense_matrix_t& recurrent_weight,
               const dense_vector_t& recurrent_bias, float fade, dense_vector_t& c, dense_vector_t& c_tanh,
               row_ref_t out) {
  // p holds four groups of n values in the order i, f, candidate, o.
  const long n = c.size();
  // noalias is allowed because h lies in a state vector or in output, never in the gate row.
  if (h) p.noalias() += *h * recurrent_weight.transpose();
  p += recurrent_bias;
  auto a = p.array();
  sigmoid_in_place(a.head(2 * n));  // i, f
  a.segment(2 * n, n) = a.segment(2 * n, n).tanh();
  sigmoid_in_place(a.tail(n));  // o
  // The order matters: the forget gate and the fade shrink the old cell before the new input is
  // added, so the fade does not touch this frame's share. With c 2, f 0.5, fade 0.5, i 1 and
  // candidate 0.25 the cell goes 1, 0.5, 0.75.
  c.array() *= a.segment(n, n);
  if (fade != 1.0f) c *= fade;
  c.array() += a.head(n) * a.segment(2 * n, n);
  // c_tanh is rewritten from c at each step before out uses it, so its earlier content has no
  // effect.
  c_tanh.array() = c.array().tanh();
  out.array() = a.tail(n) * c_tanh.array();
}

}  // namespace

nn_lstm_layer_t::nn_lstm_layer_t() : params(std::make_shared<lstm_params_t>()) {}

std::string nn_lstm_layer_t::name() const { return "sonaro::lstm_layer_t"; }

void nn_lstm_layer_t::size_state() {
  // size is -1 while unknown, hence the clamp. The kept_ vectors are not sized here because
  // keep_state assigns them whole.
  const long h = std::max(size, 0);
  hidden.setZero(h);
  cell.setZero(h);
  cell_tanh.setZero(h);
  saved_cell.setZero(h);
  saved_cell_tanh.setZero(h);
  bwd_cell.setZero(h);
  bwd_cell_tanh.setZero(h);
}

bool nn_lstm_layer_t::set_params(const sonaro::nn_params_t& args) {
  size = -1;
  isize = -1;
  direction = 1;
  const bool read = sonaro::read_layer_settings("nn_lstm_layer_t", [&] {
    for (const auto& [key, value] : args) {
      if (key == "size") size = sonaro::layer_int_setting(sonaro::kWidthSettings, key, value);
      else if (key == "isize") isize = sonaro::layer_int_setting(sonaro::kWidthSettings, key, value);
      else if (key == "type" && value == "bi") direction = 3;
    }
    read_options(args);
  });
  if (!read) return false;
  // The stated sizes allocate nothing: load() checks them against the
  // tensors and sizes the weights and the state from those.
  lstm_params_t& p = *params;
  for (affine_weight_t* w : {&p.fwd.input, &p.bwd.input}) w->set(dense_matrix_t());
  for (dense_matrix_t* w : {&p.fwd.recurrent, &p.bwd.recurrent}) w->resize(0, 0);
  for (dense_vector_t* b : {&p.fwd.input_bias, &p.fwd.recurrent_bias, &p.bwd.input_bias, &p.bwd.recurrent_bias})
    b->resize(0);
  return true;
}

bool nn_lstm_layer_t::set_options(const sonaro::nn_params_t& options) {
  sonaro::read_layer_options("nn_lstm_layer_t", [&] { read_options(options); });
  return true;
}

void nn_lstm_layer_t::read_options(const sonaro::nn_params_t& options) {
  // Options that are not named keep their present value, so they can be given one at a time. Only
  // the exact text 1 turns threading on.
  for (const auto& [key, value] : options) {
    if (key == "multithread_pass") multithread_pass = value == "1";
    else if (key == "lstm_fade") lstm_fade = sonaro::layer_real_setting(sonaro::kLstmOptions, key, value);
  }
}

bool nn_lstm_layer_t::load(sonaro::iof_t in) {
  lstm_params_t& p = *params;
  // The 4 is the number of gate groups, matching the 4 * h columns of the gate scratch.
  if (!load_recurrent_weights(in, "nn_lstm_layer_t", 4, size, isize, p.fwd))
    return false;
  if (direction == 3 &&
      !load_recurrent_weights(in, "nn_lstm_layer_t", 4, size, isize, p.bwd))
    return false;
  // Done last, once size is the loaded width. It also zeroes the state, so a successful load drops
  // whatever was carried.
  size_state();
  return true;
}

int nn_lstm_layer_t::input_size() const { return isize; }

int nn_lstm_layer_t::output_size() const { return direction == 3 ? 2 * size : size; }

void nn_lstm_layer_t::reset() {
  // The kept_ copies are left alone, so a restore_state after a reset brings back the state last
  // kept.
  for (dense_vector_t* v : {&hidden, &cell, &cell_tanh, &saved_cell, &saved_cell_tanh, &bwd_cell, &bwd_cell_tanh})
    v->setZero();
}

std::shared_ptr<sonaro::nn_layer_t> nn_lstm_layer_t::clone() const {
  auto copy = std::make_shared<nn_lstm_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->direction = direction;
  // The state is copied by value: the clone goes on from the same frame and then drifts apart
  // freely, while the weights stay shared.
  copy->hidden = hidden;
  copy->cell = cell;
  copy->cell_tanh = cell_tanh;
  copy->saved_cell = saved_cell;
  copy->saved_cell_tanh = saved_cell_tanh;
  copy->bwd_cell = bwd_cell;
  copy->bwd_cell_tanh = bwd_cell_tanh;
  copy->params = params;
  return copy;
}

int nn_lstm_layer_t::type_id() const { return 2; }

// The reverse direction starts from the end of whatever it is given, so its rows depend on where
// the input is cut.
bool nn_lstm_layer_t::answers_blocks_as_whole() const { return direction == 1; }

bool nn_lstm_layer_t::carries_state() const { return true; }

bool nn_lstm_layer_t::takes_commit_point() const { return true; }

void nn_lstm_layer_t::keep_state() {
  // Only the forward direction is kept, because run_reverse clears its own state at each start.
  kept_hidden = hidden;
  kept_cell = cell;
  kept_cell_tanh = cell_tanh;
}

void nn_lstm_layer_t::restore_state() {
  hidden = kept_hidden;
  cell = kept_cell;
  cell_tanh = kept_cell_tanh;
}

void nn_lstm_layer_t::run_forward(const dense_matrix_t& in, long commit) {
  check_input_width("nn_lstm_layer_t", in, isize);
  const lstm_params_t& p = *params;
  const long h = size;
  const long frames = in.rows();
  ensure_rows(fwd_gates, std::min(frames, kRecurrentBlockRows), 4 * h);
  for (long t0 = 0; t0 < frames; t0 += kRecurrentBlockRows) {
    const long n = std::min(kRecurrentBlockRows, frames - t0);
    affine_rows(in.middleRows(t0, n), p.fwd.input, p.fwd.input_bias, fwd_gates.topRows(n));
    for (long t = t0; t < t0 + n; ++t) {
      // Frame 0 continues from the hidden state the last call left; later frames read the row just
      // written to output.
      const const_row_ref_t previous = t == 0 ? const_row_ref_t(hidden) : const_row_ref_t(output.row(t - 1).head(h));
      lstm_step(fwd_gates.row(t - t0), &previous, p.fwd.recurrent, p.fwd.recurrent_bias, lstm_fade, cell, cell_tanh,
                output.row(t).head(h));
      // commit is a count of frames, so the state is saved after frame index commit - 1. A commit
      // of 0 never matches.
      if (t + 1 == commit) {
        saved_cell = cell;
        saved_cell_tanh = cell_tanh;
      }
    }
  }
  // The frames after the commit point come again at the start of the next
  // block: the state goes back to where they began.
  if (commit > 0 && commit < frames) {
    // With 10 frames and a commit of 6, the state after frame 5 returns and the next call is
    // expected to start with frame 6. hidden needs no saved copy because output still holds that
    // row.
    cell = saved_cell;
    cell_tanh = saved_cell_tanh;
    hidden = output.row(commit - 1).head(h);
  } else {
    // Taken when commit is 0 or not inside the input. The last row exists because forward returns
    // early for an empty input.
    hidden = output.row(frames - 1).head(h);
  }
}

void nn_lstm_layer_t::run_reverse(const dense_matrix_t& in) {
  check_input_width("nn_lstm_layer_t", in, isize);
  const lstm_params_t& p = *params;
  const long h = size;
  const long frames = in.rows();
  // This direction carries nothing between calls.
  bwd_cell.setZero();
  bwd_cell_tanh.setZero();
  ensure_rows(bwd_gates, std::min(frames, kRecurrentBlockRows), 4 * h);
  for (long t1 = frames; t1 > 0; t1 -= kRecurrentBlockRows) {
    const long n = std::min(kRecurrentBlockRows, t1);
    // Blocks are cut from the end, so a shorter one, if needed, covers the earliest frames.
    const long t0 = t1 - n;
    affine_rows(in.middleRows(t0, n), p.bwd.input, p.bwd.input_bias, bwd_gates.topRows(n));
    for (long t = t1 - 1; t >= t0; --t) {
      const bool first = t == frames - 1;
      // On the first step bwd_cell only gives the reference something to bind to; nullptr is
      // passed instead, so it is not used as a hidden state.
      const const_row_ref_t previous = first ? const_row_ref_t(bwd_cell) : const_row_ref_t(output.row(t + 1).tail(h));
      lstm_step(bwd_gates.row(t - t0), first ? nullptr : &previous, p.bwd.recurrent, p.bwd.recurrent_bias, lstm_fade,
                bwd_cell, bwd_cell_tanh, output.row(t).tail(h));
    }
  }
}

void nn_lstm_layer_t::run_threaded(const dense_matrix_t& in, long commit) {
  // A task's exception is carried back here; escaping its thread would end the process.
  std::exception_ptr fwd_error, bwd_error;
  // The two tasks need no lock: they write separate column halves of output and separate gate and
  // cell buffers, and only read the weights and the input. output must have its final size before
  // they start.
  std::thread fwd([&] {
    try {
      run_forward(in, commit);
    } catch (...) {
      fwd_error = std::current_exception();
    }
  });
  std::thread bwd;
  try {
    if (direction == 3)
      bwd = std::thread([&] {
        try {
          run_reverse(in);
        } catch (...) {
          bwd_error = std::current_exception();
        }
      });
  } catch (...) {
    // If the second thread cannot be started, the first must still be joined, since destroying a
    // joinable std::thread ends the process.
    fwd.join();
    throw;
  }
  fwd.join();
  if (bwd.joinable()) bwd.join();
  // Rethrown only after both threads have ended, as they hold references to this call's locals. If
  // both failed, the forward error is the one reported.
  if (fwd_error) std::rethrow_exception(fwd_error);
  if (bwd_error) std::rethrow_exception(bwd_error);
}

const dense_matrix_t& nn_lstm_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) {
  output.resize(in.rows(), output_size());
  // An empty input leaves the carried state as it was.
  if (in.rows() == 0) return output;
  const long commit = ctx.commit_frames;
  if (multithread_pass) {
    run_threaded(in, commit);
    return output;
  }
  run_forward(in, commit);
  if (direction == 3) run_reverse(in);
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
