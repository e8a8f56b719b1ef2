#pragma once

#include "kolvar/layers/matrix.h"

namespace tts::model {

// What a stream carries from one vocoder chunk of a sentence to the next.
// A new record is empty; the stream renews it at every sentence.
struct VocoderState {
  layers::Matrix prev_mel;  // last overlap frames of the previous chunk's mel
  layers::Matrix tail;      // overlap x hop_length samples held back from its output
  int has_previous = 0;
};

}  // namespace tts::model
