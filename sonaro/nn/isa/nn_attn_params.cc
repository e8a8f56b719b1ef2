/*
 * Fills an attention layer's weights from one stream and checks that they fit together. The
 * records are read one after another, so the order of the load calls is the order of the stream.
 * The widths are compared only after every record has been read, with the query's output width as
 * the measure. A refusal at that stage comes after members have been replaced, which is why
 * nn_attn_layer_t::load reads into a separate object and moves it over on success.
 */
#include "sonaro/nn/isa/nn_attn_params.h"

#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_numpy_loader.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

// An empty bias passes, as the position projection is loaded without one.
bool square_of(const lin_att_t& p, long d, const char* name) {
  if (p.weight.rows() == d && p.weight.cols() == d && (p.bias.size() == 0 || p.bias.size() == d)) return true;
  // The stored weight is transposed, so columns before rows prints the shape in the file's order.
  SONARO_LOG(sonaro::LOG_ERROR) << "lin_att_t(" << name << ")::load(iof_t in) weight " << p.weight.cols() << " x "
                                << p.weight.rows() << ", bias " << p.bias.size() << " for width " << d;
  return false;
}

}  // namespace

bool lin_att_t::load(sonaro::iof_t in, const std::string& name, bool with_bias) {
  dense_matrix_t w;
  if (load_numpy_matrix(in, w) != 2) {
    SONARO_LOG(sonaro::LOG_ERROR) << "lin_att_t(" << name << ")::load(iof_t in) size != 2";
    return false;
  }
  dense_vector_t b;
  if (with_bias && load_numpy_vector(in, b) != 1) {
    SONARO_LOG(sonaro::LOG_ERROR) << "lin_att_t(" << name << ")::load(iof_t in) size != 1";
    return false;
  }
  // Both records are in hand before either member changes, so a failed read leaves this projection
  // as it was. Without with_bias, b is empty and clears an earlier bias.
  weight.set(w.transpose());
  bias = std::move(b);
  return true;
}

bool bias_att_t::load(sonaro::iof_t in, const std::string& name) {
  dense_vector_t v;
  if (load_numpy_vector(in, v) != 1) {
    SONARO_LOG(sonaro::LOG_ERROR) << "bias_att_t(" << name << ")::load(iof_t in) size != 1";
    return false;
  }
  values = std::move(v);
  return true;
}

bool attn_params_t::load(sonaro::iof_t in) {
  if (!query.load(in, "Q", true) || !key.load(in, "K", true) || !value.load(in, "V", true) ||
      !out.load(in, "OUT", true) || !position.load(in, "POS", false) || !u_bias.load(in, "POS_BIAS_U") ||
      !v_bias.load(in, "POS_BIAS_V"))
    return false;
  const long d = query.weight.cols();
  if (!square_of(query, d, "Q") || !square_of(key, d, "K") || !square_of(value, d, "V") ||
      !square_of(out, d, "OUT") || !square_of(position, d, "POS"))
    return false;
  if (u_bias.values.size() != d || v_bias.values.size() != d) {
    SONARO_LOG(sonaro::LOG_ERROR) << "bias_att_t::load(iof_t in) positional biases of " << u_bias.values.size()
                                  << " and " << v_bias.values.size() << " for width " << d;
    return false;
  }
  if (d < 2 || d % 2 != 0) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_attn_layer_t::load(iof_t in) model width " << d
                                  << " is not a positive even number (the positional table fills column pairs)";
    return false;
  }
  // The head count is not in the stream; the caller sets it first. Testing it for less than 1
  // before the remainder avoids a division by zero. attend_head gives each head d / n_heads
  // columns: with d = 6 and 4 heads that would be 1 each, leaving columns 4 and 5 unfilled.
  if (n_heads < 1 || d % n_heads != 0) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_attn_layer_t::load(iof_t in) " << n_heads << " heads do not divide width "
                                  << d;
    return false;
  }
  return true;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
