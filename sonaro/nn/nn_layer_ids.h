#pragma once
// The layer ids of make_layer and type_id(). The legacy generation numbers
// its layer kinds in an order of its own and lacks some of them.

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

#if SONARO_LEGACY
enum nn_layer_id : int {
  LAYER_LINEAR = 0,
  LAYER_CTX_LINEAR = 1,
  LAYER_LSTM = 2,
  LAYER_GRU = 3,
  LAYER_ACT = 4,
  LAYER_BATCH_NORM_1D = 5,
  LAYER_BATCH_NORM_2D = 6,
  LAYER_CONV1D = 7,
  LAYER_CONV2D = 8,
  LAYER_MAX_POOL2D = 9,
  LAYER_AVG_POOL2D = 10,
  LAYER_EMBEDDING = 11,
  LAYER_ATT_LINEAR = 12,
  LAYER_RESIDUAL = 13,
};
#else
enum nn_layer_id : int {
  LAYER_LINEAR = 0,
  LAYER_CTX_LINEAR = 1,
  LAYER_LSTM = 2,
  LAYER_GRU = 3,
  LAYER_ACT = 4,
  LAYER_LAYER_NORM = 5,
  LAYER_ATTENTION = 7,
  LAYER_BATCH_NORM_1D = 8,
  LAYER_BATCH_NORM_2D = 9,
  LAYER_CONV1D = 10,
  LAYER_CONV2D = 11,
  LAYER_MAX_POOL2D = 12,
  LAYER_AVG_POOL2D = 13,
  LAYER_EMBEDDING = 14,
  LAYER_ATT_LINEAR = 15,
  LAYER_RESIDUAL = 16,
};
#endif

SONARO_PROFILE_END
}  // namespace sonaro
