#pragma once

#include <utility>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/linear.h"
#include "kolvar/layers/lstm_cell.h"
#include "kolvar/model/tacotron2_attention.h"
#include "kolvar/model/tacotron2_decoder_state.h"
#include "kolvar/model/tacotron2_prenet.h"

namespace tts::model {

// The autoregressive half of Tacotron2: prenet, attention LSTM, attention,
// decoder LSTM, frame projection of reduction_factor frames and the gate.
class Tacotron2Decoder {
 public:
  Tacotron2Decoder(int in_dim, int memory_dim, int attn_rnn_dim, int attn_dim, int dec_rnn_dim, int local_attn_dim,
                   int local_attn_kernel_size, int reduction_factor, int prenet_dim, float prenet_dropout,
                   bool prenet_force_dropout);

  // A state for `symbols` inputs; memory, processed memory and the budget
  // are left for the caller to fill.
  Tacotron2DecoderState init_state(int symbols) const;
  // One step: (gate probability, frames [r x D]); advances s.
  std::pair<float, layers::Matrix> step(Tacotron2DecoderState& s) const;
  const Tacotron2Attention& attention() const { return attention_; }
  // Tensors under "decoder.".
  void load(io::ParameterDict& parameters);

 private:
  Tacotron2Prenet prenet_;
  Tacotron2Attention attention_;
  layers::LSTMCell attention_rnn_;
  layers::LSTMCell decoder_rnn_;
  layers::Linear projection_;
  layers::Linear gate_;
  int in_dim_, memory_dim_, prenet_dim_, reduction_factor_;
};

}  // namespace tts::model
