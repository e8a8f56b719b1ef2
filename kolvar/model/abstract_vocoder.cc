#include "kolvar/model/abstract_vocoder.h"

#include <string>

#include "kolvar/io/config_problem.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/layers/hann_window.h"

namespace tts::model {

using layers::Matrix;

AbstractVocoder::AbstractVocoder(int overlap, int hop_length)
    : overlap_(overlap), hop_length_(hop_length) {
  if (overlap < 0 || hop_length < 1) throw TTSException("Invalid vocoder overlap or hop length.");
  // The seam's window has 2 x overlap x hop_length samples.
  if (!io::product_fits_int({2, overlap, hop_length})) {
    throw TTSException(io::config_problem("overlap", overlap,
                                          "makes a cross-fade too long for hop length " + std::to_string(hop_length)));
  }
}

void AbstractVocoder::check_chunk_frames(long frames) const {
  if (frames < overlap_) {
    throw TTSException("Vocoder overlap of " + std::to_string(overlap_) + " frames exceeds the chunk of " +
                       std::to_string(frames) + " frames.");
  }
}

Matrix& AbstractVocoder::infer(Matrix& out, const Matrix& mel, VocoderState& state, int last) const {
  const Eigen::Index h = Eigen::Index{overlap_} * hop_length_;
  if (!last) check_chunk_frames(mel.rows());
  // Networks whose output is not hop_length samples a frame cannot be joined.
  const auto require = [](bool ok) {
    if (!ok) throw TTSException("Vocoder output does not fit the chunk overlap.");
  };
  if (state.has_previous == 1) {
    require(state.prev_mel.cols() == mel.cols() && state.tail.rows() == h);
    Matrix x(state.prev_mel.rows() + mel.rows(), mel.cols());
    x << state.prev_mel, mel;
    out = forward(x);
    require(out.rows() >= h && out.cols() == state.tail.cols());
    // The weights of a pair need not sum to one (the fade-out starts at
    // w[h - 1], not w[h]); stored models were tuned with exactly this seam.
    // The window is computed here rather than stored: its length comes from
    // the configuration, and only a chunk that long pays for it.
    for (Eigen::Index i = 0; i < h; ++i) {
      const float fade_in = layers::hann_sample(i, 2 * h, false);
      const float fade_out = layers::hann_sample(h - 1 + i, 2 * h, false);
      for (Eigen::Index c = 0; c < out.cols(); ++c) out(i, c) = fade_in * out(i, c) + fade_out * state.tail(i, c);
    }
  } else {
    out = forward(mel);
  }
  if (!last) {
    require(out.rows() >= h);
    state.tail = out.bottomRows(h);
    out.conservativeResize(out.rows() - h, Eigen::NoChange);
    state.prev_mel = mel.bottomRows(overlap_);
  }
  state.has_previous = 1;
  return out;
}

}  // namespace tts::model
