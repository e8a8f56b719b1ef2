/*
 * Cuts overlapping frames out of a signal that arrives in chunks. push() only appends; pull()
 * scales and pre-emphasises the new samples, reflects the start once, reflects the end on a final
 * pass, and then cuts frames from position u onwards. A non-final pass keeps a short history in
 * front of the unconsumed samples. history_ and scaled_ count from the front of pending_, so they
 * must follow whatever is added or removed there.
 */
#include "sonaro/frontend/torch_feat_stream.h"

#include <algorithm>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

torch_feat_stream_t::torch_feat_stream_t(std::shared_ptr<const torch_feat_computer_t> computer)
    : computer_(std::move(computer)) {
  if (!computer_) throw incorrect_use_exception("torch_feat_stream_t: no computer");
  scratch_ = computer_->make_scratch();
}

void torch_feat_stream_t::push(std::span<const float> samples) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
}

int torch_feat_stream_t::pull(bool final) {
  rows_ = 0;
  const std::size_t half = static_cast<std::size_t>(computer_->fft_size()) / 2;
  const std::size_t n = static_cast<std::size_t>(computer_->frame_length());
  // With the defaults a non-final pass needs more than 256 + 410 = 666 samples, enough for the
  // start reflection and at least one frame.
  const std::size_t threshold = final ? 0 : half + n;
  // Samples that wait stay unscaled, so the pass that takes them scales them.
  if (pending() <= threshold) {
    finish_pass(0);
    return 0;
  }
  emphasise_new_samples();
  std::size_t u = history_;
  if (first_) {
    if (pending_.size() <= half) {  // a final pass only: too short to reflect
      drop_all();
      return 0;
    }
    add_start_padding();
    // For 512 and 410 this is 51, so the middle of the first frame, 51 + 205 = 256, falls on x[0].
    u = (static_cast<std::size_t>(computer_->fft_size()) - n) / 2;
  }
  if (final) {
    // The end reflection reads back to pending_[size - 1 - half], which must exist.
    if (pending_.size() <= half) {
      drop_all();
      return 0;
    }
    add_end_padding();
  }
  cut_frames(u);
  if (final) {
    drop_all();
    return rows_;
  }
  const std::size_t consumed = u - history_;
  // With the defaults, 1000 first samples become 1256 with padding; five frames move u from 51 to
  // 851, so 595 samples go and 661 stay, 256 of them history.
  const std::size_t keep = std::min(u, half);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(u - keep));
  history_ = keep;
  scaled_ = pending_.size();
  finish_pass(consumed);
  return rows_;
}

void torch_feat_stream_t::emphasise_new_samples() {
  const std::size_t count = pending_.size();
  if (scaled_ >= count) return;
  float* x = pending_.data();
  for (std::size_t i = scaled_; i < count; ++i) x[i] *= torch_feat_computer_t::kScale;
  const float old_previous = previous_;
  previous_ = x[count - 1];
  // Runs backwards so that x[i - 1] is still the plain scaled value; the first new sample takes
  // its predecessor from the previous pass.
  for (std::size_t i = count - 1; i > scaled_; --i) x[i] -= torch_feat_computer_t::kPreemphasis * x[i - 1];
  x[scaled_] -= torch_feat_computer_t::kPreemphasis * old_previous;
  scaled_ = count;
}

// x[half], x[half - 1], ..., x[1] in front.
void torch_feat_stream_t::add_start_padding() {
  const std::size_t half = static_cast<std::size_t>(computer_->fft_size()) / 2;
  const std::size_t l = pending_.size();
  pending_.resize(l + half);
  // The ranges overlap, so a forward move would overwrite samples not yet moved.
  std::move_backward(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(l), pending_.end());
  // x[k] now sits at half + k.
  for (std::size_t i = 0; i < half; ++i) pending_[i] = pending_[2 * half - i];
  // The padding copies samples already emphasised, so it counts as scaled and is not processed
  // again.
  scaled_ += half;
  first_ = false;
}

// x[L - 2], x[L - 3], ..., x[L - 1 - half] behind.
void torch_feat_stream_t::add_end_padding() {
  const std::size_t half = static_cast<std::size_t>(computer_->fft_size()) / 2;
  const std::size_t l = pending_.size();
  pending_.resize(l + half);
  for (std::size_t i = 0; i < half; ++i) pending_[l + i] = pending_[l - 2 - i];
}

void torch_feat_stream_t::cut_frames(std::size_t& u) {
  const std::size_t n = static_cast<std::size_t>(computer_->frame_length());
  const std::size_t h = static_cast<std::size_t>(computer_->frame_step());
  const std::size_t width = static_cast<std::size_t>(computer_->row_size());
  const std::size_t count = pending_.size();
  // A frame that ends exactly at count is not cut; the test also keeps the unsigned subtraction
  // from wrapping.
  const std::size_t frames = u + n < count ? (count - 1 - n - u) / h + 1 : 0;
  out_.resize(frames * width);
  for (std::size_t f = 0; f < frames; ++f, u += h) {
    computer_->compute_frame(pending_.data() + u, out_.data() + f * width, scratch_);
  }
  rows_ = static_cast<int>(frames);
}

void torch_feat_stream_t::finish_pass(std::size_t consumed) {
  total_seconds_ += static_cast<float>(consumed) / static_cast<float>(computer_->settings().rate);
  processed_time_ = total_seconds_;
}

// A final pass consumes everything pending, padding included.
void torch_feat_stream_t::drop_all() {
  const std::size_t consumed = pending_.size() - history_;
  pending_.clear();
  history_ = 0;
  scaled_ = 0;
  finish_pass(consumed);
}

std::span<const float> torch_feat_stream_t::row(int i) const {
  const std::size_t width = static_cast<std::size_t>(computer_->row_size());
  return {out_.data() + static_cast<std::size_t>(i) * width, width};
}

void torch_feat_stream_t::reset() {
  pending_.clear();
  history_ = 0;
  scaled_ = 0;
  // The next signal has no predecessor and needs its own start reflection.
  previous_ = 0.0f;
  first_ = true;
  out_.clear();
  rows_ = 0;
  total_seconds_ = 0.0f;
  processed_time_ = 0.0f;
}

SONARO_PROFILE_END
}  // namespace sonaro
