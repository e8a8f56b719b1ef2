#pragma once
// The weights of one direction of a trained one-layer recurrent layer (LSTM:
// 4 gate blocks i, f, g, o; GRU: 3 blocks r, z, n), in the record order of
// the description: input weight [G*H, I], recurrent weight [G*H, H], input
// bias [G*H], recurrent bias [G*H].

#include <cstdint>

#include "sonaro/core/input_file.h"
#include "sonaro/nn/isa/nn_affine_rows.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Frames whose input projection a recurrent layer computes at once, between
// runs of its recurrence: the projection buffer stays this size instead of
// the utterance's.
constexpr long kRecurrentBlockRows = 128;

struct recurrent_weights_t {
  affine_weight_t input;     // I x G*H (the file's [G*H, I] transposed)
  dense_matrix_t recurrent;  // G*H x H, as in the file
  dense_vector_t input_bias;
  dense_vector_t recurrent_bias;
};

// Reads one direction's four records. Sizes below 0 (the description gave
// none) are taken from the first record; then every record must fit them.
// On failure logs an ERROR line naming `layer` and leaves `out` untouched.
bool load_recurrent_weights(sonaro::iof_t in, const char* layer, long gates, int32_t& size, int32_t& isize,
                            recurrent_weights_t& out);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
