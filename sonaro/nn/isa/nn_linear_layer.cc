/*
 * Multiplies each input row by a weight matrix, adds a bias and applies an activation. load checks
 * both tensors before it stores them in params, which clones share; the activation and the buffers
 * belong to each layer. forward computes the product in output and activates it there, except for
 * glu, which changes the width and so takes its product from a second buffer.
 */
#include "sonaro/nn/isa/nn_linear_layer.h"

#include <algorithm>

#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_activation_kernels.h"
#include "sonaro/nn/isa/nn_affine_rows.h"
#include "sonaro/nn/isa/nn_numpy_loader.h"
#include "sonaro/nn/isa/nn_stated_shape.h"
#include "sonaro/nn/nn_activation.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

nn_linear_layer_t::nn_linear_layer_t() : params(std::make_shared<linear_params_t>()) {}

std::string nn_linear_layer_t::name() const { return "sonaro::nn_linear_layer_t"; }

bool nn_linear_layer_t::set_params(const sonaro::nn_params_t& args) {
  size = -1;
  isize = -1;
  act = sonaro::ACT_SIGMOID;
  const bool read = sonaro::read_layer_settings(settings_label, [&] {
    for (const auto& [key, value] : args) {
      if (key == "size") size = sonaro::layer_int_setting(sonaro::kWidthSettings, key, value);
      else if (key == "isize") isize = sonaro::layer_int_setting(sonaro::kWidthSettings, key, value);
      else if (key == "act") act = sonaro::parse_activation(value);
    }
  });
  if (!read) return false;
  // Sizes may be missing from the description; the tensors then give them.
  // Nothing is allocated for them: load() checks them against the tensors.
  params->weight.set(dense_matrix_t());
  params->bias.resize(0);
  // Until load sets this again, the size queries answer from the stated sizes.
  params->loaded = false;
  return true;
}

bool nn_linear_layer_t::load(sonaro::iof_t in) {
  // Both tensors are read into locals, weight first, so a failure at any check below leaves params
  // untouched.
  dense_matrix_t weight;
#if SONARO_LEGACY
  if (load_numpy_matrix(in, weight) != 2) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_linear_layer_t::load(iof_t in) size != 2";
    return false;
  }
  // The legacy generation prunes weights of magnitude below 1e-4.
  weight = (weight.array().abs() < 1e-4f).select(0.0f, weight.array()).matrix();
#else
  if (load_numpy_matrix(in, weight) != 2) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_linear_layer_t::load(iof_t in) size != 2;";
    return false;
  }
#endif
  // The weight is still in file order here, outputs by inputs, so its rows are held against size
  // and its columns against isize.
  if (!stated_shape_fits("nn_linear_layer_t", {"size", "isize"}, {size, isize}, {weight.rows(), weight.cols()}))
    return false;
  dense_vector_t bias;
  if (load_numpy_vector(in, bias) != 1) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_linear_layer_t::load(iof_t in) size != 1";
    return false;
  }
  if (bias.size() != weight.rows()) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_linear_layer_t::load(iof_t in) bias of " << bias.size() << " for "
                                  << weight.rows() << " outputs";
    return false;
  }
  // Transposed so that a frame, being a row, can be multiplied from the left: a [3, 5] weight in
  // the file becomes 5 x 3 and takes frames of 5 values to 3. The shared params change only from
  // here on.
  params->weight.set(weight.transpose());
  params->bias = std::move(bias);
  params->loaded = true;
  // In the transposed weight the rows count inputs and the columns outputs, so this example gives
  // isize 5 and size 3.
  isize = static_cast<int32_t>(params->weight.rows());
  size = static_cast<int32_t>(params->weight.cols());
  return true;
}

// Before load the stated sizes answer, in the order of the weight's
// [size, isize] as the description gives it.
int nn_linear_layer_t::input_size() const {
  return params->loaded ? static_cast<int>(params->weight.rows()) : std::max(size, 0);
}

int nn_linear_layer_t::output_size() const {
  return params->loaded ? static_cast<int>(params->weight.cols()) : std::max(isize, 0);
}

std::shared_ptr<sonaro::nn_layer_t> nn_linear_layer_t::clone() const {
  auto copy = std::make_shared<nn_linear_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->act = act;
  copy->params = params;
  return copy;
}

char nn_linear_layer_t::activation() const { return act; }

// Affects this layer alone: act is outside the shared params, so existing clones keep theirs.
void nn_linear_layer_t::set_activation(const char& id) { act = id; }

int nn_linear_layer_t::type_id() const { return 0; }

bool nn_linear_layer_t::answers_blocks_as_whole() const { return true; }

const dense_matrix_t& nn_linear_layer_t::affine_forward(const dense_matrix_t& in, dense_matrix_t& into) const {
  check_input_width("nn_linear_layer_t", in, params->weight.rows());
  // into must not be the same matrix as in, because it is resized before in is read.
  into.resize(in.rows(), params->weight.cols());
  affine_rows(in, params->weight, params->bias, into);
  return into;
}

const dense_matrix_t& nn_linear_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  if (in.rows() == 0) {  // e.g. a context window still filling: no frames, any width
    // Returning here also skips the width check in affine_forward.
    output.resize(0, output_size());
    return output;
  }
  if (act == sonaro::ACT_GLU) {
    // The product needs a buffer of its own, since glu_rows reads it while filling an output of
    // another width.
    glu_rows(affine_forward(in, affine), output);
    return output;
  }
  affine_forward(in, output);
  if (!apply_activation_in_place(output, act)) sonaro::report_unapplied_activation(act);
  return output;
}

bool nn_linear_layer_t::swap_answer(const dense_matrix_t& answered, dense_matrix_t& other) {
  // output is the buffer to exchange because forward returns it on every path; affine is only
  // scratch.
  return swap_rebuilt(answered, output, other);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
