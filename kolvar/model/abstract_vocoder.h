#pragma once

#include "kolvar/layers/matrix.h"
#include "kolvar/model/vocoder_state.h"

namespace tts::model {

// A network from mel frames [T x mel channels] to audio [T hop_length x 1],
// with the chunked inference that joins the chunks of one sentence. Immutable
// after loading; streams share it, each with its own VocoderState.
class AbstractVocoder {
 public:
  virtual ~AbstractVocoder() = default;
  virtual layers::Matrix forward(const layers::Matrix& mel) const = 0;
  // The mel width the network expects.
  virtual int mel_channels() const = 0;

  // Vocodes one chunk into out and returns it. Every chunk after the first is
  // extended in front by the previous chunk's last overlap frames; the last
  // overlap x hop_length samples of every non-final chunk are held back and
  // cross-faded with the start of the next one. A sentence of F frames gives
  // exactly F x hop_length samples. TTSException when a non-final chunk has
  // fewer than overlap frames.
  layers::Matrix& infer(layers::Matrix& out, const layers::Matrix& mel, VocoderState& state, int last) const;

  // For the pipeline: TTSException unless non-final chunks of `frames` frames
  // can carry the overlap.
  void check_chunk_frames(long frames) const;

  int overlap() const { return overlap_; }
  int hop_length() const { return hop_length_; }

 protected:
  AbstractVocoder(int overlap, int hop_length);

 private:
  int overlap_;
  int hop_length_;
};

}  // namespace tts::model
