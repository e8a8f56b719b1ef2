/*
 * Keeps one matrix of frames and changes or extends it with the frames that arrive later. Both
 * forward and apply end in the same switch; forward uses the layer's configured mode, while apply
 * takes the mode from its caller, so one object can hold the frames and carry out the work of
 * other residual layers. Storing must come before the other modes, because they all work on the
 * kept matrix. Results are returned as references to the layer's own buffers, so a later call can
 * overwrite them.
 */
#include "sorvik0/nn/isa/nn_residual_layer.h"

#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

[[noreturn]] void refuse_shape(const char* what, const dense_matrix_t& kept, const dense_matrix_t& in) {
  throw sonaro::runtime_exception(std::string("nn_residual_layer_t: ") + what + " of " + std::to_string(in.rows()) +
                                  " x " + std::to_string(in.cols()) + " frames to kept frames of " +
                                  std::to_string(kept.rows()) + " x " + std::to_string(kept.cols()));
}

}  // namespace

nn_residual_layer_t::nn_residual_layer_t() {
  size = -1;
  isize = -1;
}

std::string nn_residual_layer_t::name() const { return "sonaro::nn_residual_layer_t"; }

// Only the keys matter; values are not read and unknown keys are skipped. The check comes after
// the loop so that a mode key may stand anywhere among the parameters.
bool nn_residual_layer_t::set_params(const sonaro::nn_params_t& args) {
  for (const auto& [key, value] : args) {
    if (key == "store")
      mode = STORE;
    else if (key == "add")
      mode = ADD;
    else if (key == "mul")
      mode = MUL;
    else if (key == "cat")
      mode = CAT;
  }
  SONARO_LOG(sonaro::LOG_DEBUG) << "NN:Residual mode=" << mode;
  if (mode == NONE) {
    SONARO_LOG(sonaro::LOG_ERROR) << "NN:Residual layer without a mode (store, add, mul or cat)";
    return false;
  }
  return true;
}

int nn_residual_layer_t::input_size() const { return isize; }

int nn_residual_layer_t::output_size() const { return size; }

// After this the kept matrix is 0 x 0, so an addition of non-empty frames throws until a new store
// has run.
void nn_residual_layer_t::reset() { kept.resize(0, 0); }

// Copies the configuration but not the kept frames, so a clone starts with no stream state of its
// source.
std::shared_ptr<sonaro::nn_layer_t> nn_residual_layer_t::clone() const {
  auto copy = std::make_shared<nn_residual_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->mode = mode;
  return copy;
}

int nn_residual_layer_t::type_id() const { return sonaro::LAYER_RESIDUAL; }

int nn_residual_layer_t::store_flag() const { return mode; }

const dense_matrix_t& nn_residual_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  return apply(in, mode);
}

const dense_matrix_t& nn_residual_layer_t::apply(const dense_matrix_t& in, int how) {
  switch (how) {
    case STORE:
      kept = in;
      return kept;
    case ADD:
      add(in);
      return kept;
    // The answer is the kept frames with some rows zeroed; the values of the incoming frames serve
    // only as the test and are not passed on.
    case MUL:
      mask(in);
      return kept;
    case CAT:
      return join(in);
    default:
      return kept;
  }
}

// The sum stays in the kept matrix, so a second addition without a new store builds on the first.
// The shapes are compared beforehand because the in-place sum needs equal ones.
void nn_residual_layer_t::add(const dense_matrix_t& in) {
  if (in.rows() != kept.rows() || in.cols() != kept.cols()) refuse_shape("addition", kept, in);
  kept += in;
}

void nn_residual_layer_t::mask(const dense_matrix_t& in) {
  for (long r = 0; r < kept.rows(); ++r) {
    // Column 0 is left out of the test: a row of 0.97, 0.02, 0.01 is zeroed, while 0.90, 0.06,
    // 0.04 stays because 0.06 reaches 0.05. The checks before maxCoeff must come first, since they
    // keep it from a row past the input and from an empty tail. Kept rows without a matching input
    // row are therefore zeroed, as are all rows when the input has a single column.
    const bool live = r < in.rows() && in.cols() > 1 && in.row(r).tail(in.cols() - 1).maxCoeff() >= kMaskThreshold;
    if (!live) kept.row(r).setZero();
  }
}

const dense_matrix_t& nn_residual_layer_t::join(const dense_matrix_t& in) {
  if (in.rows() != kept.rows()) refuse_shape("joining", kept, in);
  // A separate buffer leaves the kept frames unchanged for later layers. Kept frames of 100 x 64
  // joined with 100 x 32 give 100 x 96, the kept columns first.
  joined.resize(kept.rows(), kept.cols() + in.cols());
  joined.leftCols(kept.cols()) = kept;
  joined.rightCols(in.cols()) = in;
  return joined;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
