/*
 * Holds the samples not yet consumed and cuts frames from them, one output row each. push only
 * appends; pull computes the rows into one flat buffer, which row() slices, and then drops the
 * consumed front. The last sample before the next frame and the consumed time carry over from one
 * pull to the next until reset.
 */
#include "sonaro/frontend/feat_stream.h"

#include <algorithm>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

feat_stream_t::feat_stream_t(std::shared_ptr<const feat_computer_t> computer) : computer_(std::move(computer)) {
  if (!computer_) throw incorrect_use_exception("feat_stream_t: no computer");
  scratch_ = computer_->make_scratch();
}

void feat_stream_t::push(std::span<const float> samples) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
}

int feat_stream_t::pull() {
  const std::size_t n = static_cast<std::size_t>(computer_->frame_length());
  const std::size_t h = static_cast<std::size_t>(computer_->frame_step());
  const std::size_t width = static_cast<std::size_t>(computer_->row_size());
  const std::size_t count = pending_.size();
  std::size_t frames = 0;
  // With n = 410, h = 160 and 1000 samples pending, 590 / 160 + 1 gives 4 frames. The test keeps
  // the unsigned subtraction from wrapping.
  if (count >= n) frames = (count - n) / h + 1;
  out_.resize(frames * width);
  std::size_t p = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    computer_->compute_frame(pending_.data() + p, previous_, out_.data() + f * width, scratch_);
    // This is the sample just before the next frame's start, saved because the erase below may
    // remove it; h <= n keeps the index inside the current frame.
    previous_ = h <= n ? pending_[p + h - 1] : 0.0f;
    p = std::min(p + h, count);
  }
  rows_ = static_cast<int>(frames);
  total_seconds_ += static_cast<float>(p) / static_cast<float>(computer_->settings().rate);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(p));
  processed_time_ = total_seconds_;
  return rows_;
}

std::span<const float> feat_stream_t::row(int i) const {
  const std::size_t width = static_cast<std::size_t>(computer_->row_size());
  return {out_.data() + static_cast<std::size_t>(i) * width, width};
}

void feat_stream_t::reset() {
  pending_.clear();
  out_.clear();
  rows_ = 0;
  previous_ = 0.0f;
  total_seconds_ = 0.0f;
  processed_time_ = 0.0f;
}

SONARO_PROFILE_END
}  // namespace sonaro
