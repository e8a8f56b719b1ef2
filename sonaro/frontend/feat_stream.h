#pragma once
// Streaming driver of feat_computer_t: samples are pushed in chunks of any
// size, and each pull cuts every frame they complete, exactly as a single
// pass over the concatenated signal would.
//
// Not thread-safe (one stream per pipeline). After the buffers have grown to
// the largest chunk, push and pull allocate nothing.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "sonaro/frontend/feat_computer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class feat_stream_t {
 public:
  explicit feat_stream_t(std::shared_ptr<const feat_computer_t> computer);

  // Appends samples (16-bit PCM range) to the pending ones.
  void push(std::span<const float> samples);
  // Cuts every frame the pending samples allow and keeps the rest pending.
  // Answers the number of rows cut; they stay readable through row() until
  // the next pull or reset. The stream's end needs no final pass: samples
  // that do not fill a frame are never used.
  int pull();

  int rows() const { return rows_; }
  // Row i (0 <= i < rows()) of the last pull, row_size() values.
  std::span<const float> row(int i) const;
  int row_size() const { return computer_->row_size(); }
  // Seconds of audio consumed since the last reset.
  float processed_time() const { return processed_time_; }
  std::size_t pending() const { return pending_.size(); }
  const feat_computer_t& computer() const { return *computer_; }

  // Forgets pending samples, rows and times; keeps the tables.
  void reset();

 private:
  std::shared_ptr<const feat_computer_t> computer_;
  feat_frame_scratch_t scratch_;
  std::vector<float> pending_;
  std::vector<float> out_;
  int rows_ = 0;
  float previous_ = 0.0f;
  float total_seconds_ = 0.0f;
  float processed_time_ = 0.0f;
};

SONARO_PROFILE_END
}  // namespace sonaro
