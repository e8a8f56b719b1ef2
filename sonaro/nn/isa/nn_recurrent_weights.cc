/*
 * Loads one direction of a recurrent layer into local tensors, settles the sizes, checks all four
 * shapes against them, and only then moves the tensors into the result.
 */
#include "sonaro/nn/isa/nn_recurrent_weights.h"

#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_numpy_loader.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

bool load_recurrent_weights(sonaro::iof_t in, const char* layer, long gates, int32_t& size, int32_t& isize,
                            recurrent_weights_t& out) {
  dense_matrix_t wi, wh;
  dense_vector_t bi, bh;
  // The records follow one another in a single stream, so the order of these reads is the file
  // format.
  if (load_numpy_matrix(in, wi) != 2 || load_numpy_matrix(in, wh) != 2) {
    SONARO_LOG(sonaro::LOG_ERROR) << layer << "::load(iof_t in) size != 2";
    return false;
  }
  if (load_numpy_vector(in, bi) != 1 || load_numpy_vector(in, bh) != 1) {
    SONARO_LOG(sonaro::LOG_ERROR) << layer << "::load(iof_t in) size != 1";
    return false;
  }
  if (size < 0 || isize < 0) {
    // With 4 gates a first record of 2048 x 80 gives size 512 and isize 80. The division drops a
    // remainder, so 2050 rows also give 512 and are then refused by the check below.
    size = static_cast<int32_t>(wi.rows() / gates);
    isize = static_cast<int32_t>(wi.cols());
  }
  const long h = size;
  if (wi.rows() != gates * h || wi.cols() != isize || wh.rows() != gates * h || wh.cols() != h ||
      bi.size() != gates * h || bh.size() != gates * h) {
    SONARO_LOG(sonaro::LOG_ERROR) << layer << "::load(iof_t in) tensors of " << wi.rows() << " x " << wi.cols()
                                  << ", " << wh.rows() << " x " << wh.cols() << ", " << bi.size() << ", "
                                  << bh.size() << " do not fit size " << size << ", isize " << isize;
    return false;
  }
  // Transposed so that a frame, held as a row, can stand on the left of the product.
  out.input.set(wi.transpose());
  out.recurrent = std::move(wh);
  out.input_bias = std::move(bi);
  out.recurrent_bias = std::move(bh);
  return true;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
