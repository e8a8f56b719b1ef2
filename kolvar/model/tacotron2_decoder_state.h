#pragma once

#include <cstdint>

#include "kolvar/layers/matrix.h"

namespace tts::model {

// Everything one sentence's decoding changes. Made by Tacotron2::encode,
// advanced by Tacotron2::decode_chunk, owned by the caller, never reused for
// another sentence.
struct Tacotron2DecoderState {
  layers::Vector previous_frame;     // D; the start frame is all -11.51
  layers::Vector attention_input;    // P + M: prenet output, then the last context
  layers::Vector attention_hidden;   // Q
  layers::Vector attention_cell;     // Q
  layers::Matrix attention_history;  // [N x 2]: cumulative weights, previous weights
  layers::Vector decoder_hidden;     // R
  layers::Vector decoder_cell;       // R
  layers::Matrix memory;             // [N x M]
  layers::Matrix processed_memory;   // [N x A]
  bool finished = false;
  int64_t remaining_steps = 0;       // the budget; decoding ends when it goes negative
};

}  // namespace tts::model
