#pragma once
// Streaming driver of torch_feat_computer_t. Between resets the pushed
// chunks are one continuous signal: scaling and pre-emphasis run over it once,
// the first pass that cuts frames adds the start reflection, and the final
// pass adds the end reflection and cuts every remaining frame. The rows equal
// one batch pass over the concatenated signal, however it was split.
//
// Not thread-safe (one stream per pipeline). After the buffers have grown to
// the largest chunk, non-final pulls allocate nothing.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "sonaro/frontend/torch_feat_computer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class torch_feat_stream_t {
 public:
  explicit torch_feat_stream_t(std::shared_ptr<const torch_feat_computer_t> computer);

  // Appends samples (16-bit PCM range).
  void push(std::span<const float> samples);
  // One pass. A non-final pass does nothing until more than fft_size / 2 +
  // frame_length() samples are pending (pushed samples wait unscaled), then
  // cuts every frame whose last sample is not the last pending one. A final
  // pass cuts everything left, end padding included, and empties the stream.
  // A final pass over a signal of fft_size / 2 samples or fewer since reset
  // (too short to reflect) cuts nothing and drops it. Answers the rows cut;
  // they stay readable through row() until the next pull or reset.
  int pull(bool final);

  int rows() const { return rows_; }
  std::span<const float> row(int i) const;
  int row_size() const { return computer_->row_size(); }
  // Seconds consumed since reset; a final pass also counts its padding.
  float processed_time() const { return processed_time_; }
  // Samples pushed and not yet consumed.
  std::size_t pending() const { return pending_.size() - history_; }
  const torch_feat_computer_t& computer() const { return *computer_; }

  void reset();

 private:
  void emphasise_new_samples();
  void add_start_padding();
  void add_end_padding();
  void cut_frames(std::size_t& u);
  void finish_pass(std::size_t consumed);
  void drop_all();

  std::shared_ptr<const torch_feat_computer_t> computer_;
  torch_feat_frame_scratch_t scratch_;
  // [history | unconsumed]: the history is up to fft_size / 2 samples already
  // framed, kept so that the end reflection always reads the signal itself.
  std::vector<float> pending_;
  std::size_t history_ = 0;
  std::size_t scaled_ = 0;  // leading pending samples already scaled and pre-emphasised
  float previous_ = 0.0f;   // last scaled sample before pre-emphasis
  bool first_ = true;       // the start padding is still to be added
  std::vector<float> out_;
  int rows_ = 0;
  float total_seconds_ = 0.0f;
  float processed_time_ = 0.0f;
};

SONARO_PROFILE_END
}  // namespace sonaro
