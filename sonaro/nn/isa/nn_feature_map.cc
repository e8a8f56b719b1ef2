/*
 * Shape arithmetic and checks for rows made of channel blocks and for windows moved over them by
 * strides.
 */
#include "sonaro/nn/isa/nn_feature_map.h"

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

long feature_map_width(const char* layer, const dense_matrix_t& in, long channels) {
  // The channel count is tested first because a remainder by 0 is undefined.
  if (channels <= 0 || in.cols() % channels != 0)
    throw sonaro::runtime_exception(std::string(layer) + ": input width " + std::to_string(in.cols()) +
                                    " is not a multiple of " + std::to_string(channels) + " channels");
  return in.cols() / channels;
}

bool check_strides(const char* layer, int32_t strd_h, int32_t strd_w) {
  if (strd_h >= 1 && strd_w >= 1) return true;
  SONARO_LOG(sonaro::LOG_ERROR) << layer << ": strides " << strd_h << " x " << strd_w << " must be at least 1";
  return false;
}

// The short case stands apart because integer division truncates toward zero: extent 2, span 3,
// stride 2 would give 1. Extent 7 gives (7 - 3) / 2 + 1 = 3.
long pooled_extent(long extent, long span, long stride) {
  return extent < span ? 0 : (extent - span) / stride + 1;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
