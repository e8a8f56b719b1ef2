/*
 * Widens each frame with the frames around it, in one of two modes picked by the stated size.
 * set_params() fixes the window and the input width, load() brings the weights where a size was
 * stated, and forward() checks the width and branches. With size 0 the frames pass through
 * history, which forward_splice() grows, reads and trims, so reset() has to come first for the
 * zero padding to be there. With another size each call stands alone. Clones share params but hold
 * their own history and output, and the matrix forward() returns is that output, overwritten by
 * the next call.
 */
#include "sonaro/nn/isa/nn_ctx_linear_layer.h"

#include <algorithm>

#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_activation_kernels.h"
#include "sonaro/nn/isa/nn_numpy_loader.h"
#include "sonaro/nn/isa/nn_stated_shape.h"
#include "sonaro/nn/nn_activation.h"
#include "sonaro/nn/nn_alloc_guard.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

nn_ctx_linear_layer_t::nn_ctx_linear_layer_t() : params(std::make_shared<ctx_linear_params_t>()) {}

std::string nn_ctx_linear_layer_t::name() const { return "sonaro::nn_ctx_linear_layer_t"; }

bool nn_ctx_linear_layer_t::set_params(const sonaro::nn_params_t& args) {
  // The -1 defaults make a missing key fail the range check below just as a negative value does,
  // so all four sizes have to be stated.
  size = -1;
  isize = -1;
  act = sonaro::ACT_SIGMOID;
  int32_t ctx_size = -1;
  int32_t stride = -1;
  const bool read = sonaro::read_layer_settings("nn_ctx_linear_layer_t", [&] {
    for (const auto& [key, value] : args) {
      // A lambda, so a value is read as an integer only for the keys that ask for it.
      const auto number = [&] { return sonaro::layer_int_setting(sonaro::kCtxLinearSettings, key, value); };
      if (key == "act") act = sonaro::parse_activation(value);
      else if (key == "isize") isize = number();
      else if (key == "size") size = number();
      else if (key == "ctx_size") ctx_size = number();
      else if (key == "stride") stride = number();
    }
  });
  if (!read) return false;
  // Without a window of at least one frame every later step would index
  // outside the history.
  if (size < 0 || isize < 0 || ctx_size < 1 || stride < 1) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_ctx_linear_layer_t: invalid sizes isize=" << isize << " size=" << size
                                  << " ctx_size=" << ctx_size << " stride=" << stride;
    return false;
  }
  // The row put out, the window's frames side by side, is a width like any
  // other: the weights vouch for neither factor of it (a splice has none).
  const long width = size != 0 ? static_cast<long>(size) * ctx_size + isize : static_cast<long>(isize) * ctx_size;
  // With isize 40, size 10 and ctx_size 5 the row is 10 * 5 + 40 = 90 wide; with size 0 it is 40 *
  // 5 = 200. The sum is taken in long because output_size() later computes the same one in int.
  if (width > sonaro::kLayerWidthLimit) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_ctx_linear_layer_t: a window of \"ctx_size\" " << ctx_size
                                  << " frames of \"size\" " << size << " and \"isize\" " << isize << " is " << width
                                  << " values wide, more than " << static_cast<long>(sonaro::kLayerWidthLimit);
    return false;
  }
  // Written through the shared pointer, so clones made earlier see the new window too.
  params->ctx_size = ctx_size;
  params->stride = stride;
  // No rows yet: the input width answers, and nothing is allocated for a
  // stated size that load() may still refuse.
  params->weight.resize(0, isize);
  params->bias.resize(0);
  return true;
}

bool nn_ctx_linear_layer_t::load(sonaro::iof_t in) {
  if (size == 0) return true;
  // Both arrays are read into locals and checked first, so a refused file leaves params as
  // set_params() left them.
  dense_matrix_t weight;
  if (load_numpy_matrix(in, weight) != 2) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_ctx_linear_layer_t::load(iof_t in) size != 2";
    return false;
  }
  if (!stated_shape_fits("nn_ctx_linear_layer_t", {"size", "isize"}, {size, isize}, {weight.rows(), weight.cols()}))
    return false;
  dense_vector_t bias;
  if (load_numpy_vector(in, bias) != 1) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_ctx_linear_layer_t::load(iof_t in) size != 1";
    return false;
  }
  // forward_window() adds the bias to each transformed row, which is weight.rows() wide, so the
  // two must agree.
  if (bias.size() != weight.rows()) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_ctx_linear_layer_t::load(iof_t in) bias of " << bias.size() << " for "
                                  << weight.rows() << " outputs";
    return false;
  }
  params->weight = std::move(weight);
  params->bias = std::move(bias);
  size = static_cast<int32_t>(params->weight.rows());
  isize = static_cast<int32_t>(params->weight.cols());
  return true;
}

int nn_ctx_linear_layer_t::input_size() const { return static_cast<int>(params->weight.cols()); }

int nn_ctx_linear_layer_t::output_size() const {
  const int ctx_size = params->ctx_size;
  return size != 0 ? size * ctx_size + isize : isize * ctx_size;
}

// Frames from the first to the last of a window: stride 2 and ctx_size 5 give 2 * 4 + 1 = 9, and
// half() is then 4.
long nn_ctx_linear_layer_t::span() const { return static_cast<long>(params->stride) * (params->ctx_size - 1) + 1; }

long nn_ctx_linear_layer_t::half() const { return span() / 2; }

// The zero rows stand in for frames before the start, so the first real frame sits half() rows
// into the first window.
void nn_ctx_linear_layer_t::reset() {
  sonaro::check_dense_size(half(), input_size());
  history.setZero(half(), input_size());
}

// The history is not copied, so the copy needs its own reset() before it splices with zero
// padding.
std::shared_ptr<sonaro::nn_layer_t> nn_ctx_linear_layer_t::clone() const {
  auto copy = std::make_shared<nn_ctx_linear_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->act = act;
  copy->params = params;
  return copy;
}

bool nn_ctx_linear_layer_t::carries_state() const { return size == 0; }

void nn_ctx_linear_layer_t::keep_state() { kept_history = history; }

// The swap costs no copy but leaves the dropped state in kept_history, so one keep_state() serves
// one restore_state().
void nn_ctx_linear_layer_t::restore_state() { history.swap(kept_history); }

char nn_ctx_linear_layer_t::activation() const { return act; }

void nn_ctx_linear_layer_t::set_activation(const char& id) { act = id; }

int nn_ctx_linear_layer_t::type_id() const { return 1; }

const dense_matrix_t& nn_ctx_linear_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) {
  // An empty final block must go on: in splice mode it still releases the rows that were waiting
  // for later frames.
  if (in.rows() == 0 && ctx.final == 0) {
    output.resize(0, output_size());
    return output;
  }
  if (in.rows() != 0) check_input_width("nn_ctx_linear_layer_t", in, input_size());
  return size != 0 ? forward_window(in) : forward_splice(in, ctx.final != 0);
}

const dense_matrix_t& nn_ctx_linear_layer_t::forward_window(const dense_matrix_t& in) {
  const long frames = in.rows();
  output.setZero(frames, output_size());
  if (frames == 0) return output;
  transformed.noalias() = in * params->weight.transpose();
  transformed.rowwise() += params->bias;
  // Only the width-preserving ids up to relu are applied in this mode.
  if (act > sonaro::ACT_RELU || !apply_activation_in_place(transformed, act)) sonaro::report_unapplied_activation(act);

  // Slots whose source lies outside this block keep the zeros from setZero(). With ctx_size 3 and
  // stride 1, h is 1 and frame 0 draws on -1, 0 and 1, so its first slot stays zero.
  const long h = half();
  const long width = size;
  for (long t = 0; t < frames; ++t) {
    output.row(t).head(isize) = in.row(t);
    for (long k = 0; k < params->ctx_size; ++k) {
      const long source = t - h + k * params->stride;
      if (source >= 0 && source < frames) output.row(t).segment(isize + k * width, width) = transformed.row(source);
    }
  }
  return output;
}

const dense_matrix_t& nn_ctx_linear_layer_t::forward_splice(const dense_matrix_t& in, bool final) {
  const long width = input_size();
  if (history.cols() != width) history.resize(0, width);  // a clone run without reset()
  if (in.rows() != 0) {
    const long held = history.rows();
    history.conservativeResize(held + in.rows(), width);  // row-major: earlier rows stay in place
    history.bottomRows(in.rows()) = in;
  }

  const long rows = history.rows();
  const long h = half();
  // Too few rows for one window: they stay in history and wait for the next call.
  if (rows < span() && !final) {
    output.resize(0, 0);
    return output;
  }
  // With ctx_size 3 and stride 1, h is 1. After reset() 4 frames make 5 rows and 3 answers, and 2
  // rows are kept; 4 more final frames make 6 rows and 5 answers, so 8 frames give 8 rows. The max
  // covers a final call on a history shorter than h.
  const long n = std::max(0L, final ? rows - h : rows - 2 * h);
  output.setZero(n, output_size());
  for (long r = 0; r < n; ++r) {
    for (long k = 0; k < params->ctx_size; ++k) {
      const long source = r + k * params->stride;
      if (source < rows) output.row(r).segment(k * width, width) = history.row(source);
    }
  }
  if (final) {
    reset();
  } else {
    // The copy is needed because bottomRows() is a view into history, which the assignment
    // resizes. At least span() rows are here, so 2 * h of them exist.
    const dense_matrix_t keep = history.bottomRows(2 * h);
    history = keep;
  }
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
