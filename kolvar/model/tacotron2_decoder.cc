/*
 * Runs the decoder one step at a time over a state the caller owns. The previous frame goes
 * through the prenet, the attention LSTM joins it with the last context, and the attention it
 * drives yields a new context; the decoder LSTM reads that, and its output gives both the frames
 * and the gate. Call init_state first and fill memory and processed_memory before the first step.
 * Decoding changes only the state, not the decoder.
 */
#include "kolvar/model/tacotron2_decoder.h"

#include <cmath>

namespace tts::model {

namespace {
// log(1e-5): the silent frame the mel features were floored at in training.
constexpr float kStartFrame = -11.51f;
}  // namespace

Tacotron2Decoder::Tacotron2Decoder(int in_dim, int memory_dim, int attn_rnn_dim, int attn_dim, int dec_rnn_dim,
                                   int local_attn_dim, int local_attn_kernel_size, int reduction_factor,
                                   int prenet_dim, float prenet_dropout, bool prenet_force_dropout)
    : prenet_(in_dim, prenet_dim, prenet_dropout, prenet_force_dropout),
      attention_(attn_rnn_dim, memory_dim, attn_dim, local_attn_dim, local_attn_kernel_size),
      attention_rnn_(prenet_dim + memory_dim, attn_rnn_dim),
      decoder_rnn_(attn_rnn_dim + memory_dim, dec_rnn_dim),
      projection_(dec_rnn_dim + memory_dim, static_cast<int>(layers::checked_size(in_dim, reduction_factor)) *
                                                reduction_factor, true),
      gate_(dec_rnn_dim + memory_dim, 1, true),
      in_dim_(in_dim),
      memory_dim_(memory_dim),
      prenet_dim_(prenet_dim),
      reduction_factor_(reduction_factor) {}

Tacotron2DecoderState Tacotron2Decoder::init_state(int symbols) const {
  Tacotron2DecoderState s;
  s.previous_frame = layers::Vector::Constant(in_dim_, kStartFrame);
  s.attention_input = layers::Vector::Zero(prenet_dim_ + memory_dim_);
  std::tie(s.attention_hidden, s.attention_cell) = attention_rnn_.zero_state();
  s.attention_history = layers::Matrix::Zero(symbols, 2);
  std::tie(s.decoder_hidden, s.decoder_cell) = decoder_rnn_.zero_state();
  return s;
}

std::pair<float, layers::Matrix> Tacotron2Decoder::step(Tacotron2DecoderState& s) const {
  // Replaces the head only: the tail still holds the context of the previous step, which the
  // attention LSTM needs beside the new prenet output.
  s.attention_input.head(prenet_dim_) = prenet_.forward(s.previous_frame);
  std::tie(s.attention_hidden, s.attention_cell) =
      attention_rnn_.forward(s.attention_input, s.attention_hidden, s.attention_cell);
  const auto [weights, context] = attention_.forward(s.attention_hidden, s.memory, s.processed_memory,
                                                     s.attention_history);
  s.attention_input.tail(memory_dim_) = context;
  // Updated after the attention call, so that call sees the weights of earlier steps only.
  s.attention_history.col(1) = weights;
  s.attention_history.col(0) += weights;

  layers::Vector decoder_input(s.attention_hidden.size() + memory_dim_);
  decoder_input << s.attention_hidden, context;
  std::tie(s.decoder_hidden, s.decoder_cell) = decoder_rnn_.forward(decoder_input, s.decoder_hidden, s.decoder_cell);

  // Projection and gate share this row; hidden state first, then context, is the order their
  // weights expect.
  layers::Matrix z(1, s.decoder_hidden.size() + memory_dim_);
  z << s.decoder_hidden.transpose(), context.transpose();
  const layers::Matrix y = projection_.forward(z);
  // y holds the r frames one after another; row k of the result is frame k.
  layers::Matrix frames = Eigen::Map<const layers::Matrix>(y.data(), in_dim_, reduction_factor_).transpose();
  // Only the last frame is fed back: with reduction_factor 3 that is row 2, and rows 0 and 1 never
  // enter the prenet.
  s.previous_frame = frames.row(reduction_factor_ - 1).transpose();
  const float g = gate_.forward(z)(0, 0);
  // Logistic sigmoid: a gate output of 0 gives 0.5, and 2 about 0.88. Stopping is left to the
  // caller.
  return {1.0f / (1.0f + std::exp(-g)), std::move(frames)};
}

void Tacotron2Decoder::load(io::ParameterDict& parameters) {
  prenet_.load(parameters);
  attention_rnn_.load(parameters, "decoder.attn_rnn.");
  decoder_rnn_.load(parameters, "decoder.dec_rnn.");
  attention_.load(parameters, "decoder.attn_layer.");
  projection_.load(parameters, "decoder.postnet.linear.");
  gate_.load(parameters, "decoder.gate_layer.linear.");
}

}  // namespace tts::model
