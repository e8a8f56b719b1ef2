/*
 * Computes posteriors and arg-max of trace frames and serves them to the path code. follow() has
 * to come first: it tells by frame identity whether the trace continues, computes the frames not
 * yet ready and lets settled ones go. The rows lie in one flat buffer starting at floor_; the
 * accessors recompute a frame below it from the trace.
 */
#include "sonaro/decoding/conf_frame_evidence.h"

#include <algorithm>
#include <cmath>

#include "sonaro/nn/nn_factory.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

conf_frame_evidence_t::conf_frame_evidence_t() : kernel_(posterior_kernel()) {}

bool conf_frame_evidence_t::follow(const decoder_trace_t& trace, size_t count) {
  const auto& frames = trace.frames;
  // After 100 frames seen, a trace of 120 continues if its first frame and frame 99 are the same
  // objects as before.
  const bool continues = seen_ != 0 && frames.size() >= seen_ && frames.front() == front_ && frames[seen_ - 1] == back_;
  if (!continues) {
    clear();
    if (frames.empty()) return false;
    width_ = frames.front()->scores.size();
  }
  front_ = frames.front();
  back_ = frames.back();
  seen_ = frames.size();
  count = std::min(count, frames.size());
  if (count > ready_) {
    posteriors_.resize((count - floor_) * width_);
    argmax_.resize(count - floor_);
    for (size_t k = ready_; k < count; ++k) {
      const std::vector<float>& row = frames[k]->scores;
      compute(row, posteriors_.data() + (k - floor_) * width_);
      argmax_[k - floor_] = static_cast<int32_t>(std::max_element(row.begin(), row.end()) - row.begin());
    }
    ready_ = count;
  }
  // The last settled frame stays held because counting a path frame also reads the row before it.
  if (trace.settled_frames > 1) drop_below(std::min(ready_, trace.settled_frames - 1));
  return continues;
}

// Needs from <= ready_, as the sizes are unsigned. With floor_ 0 and ready_ 100, a `from` of 40
// drops nothing (40 < 60) and 50 drops the lower half.
void conf_frame_evidence_t::drop_below(size_t from) {
  // Dropped no sooner than the rest is as long, so each frame is moved a
  // bounded number of times and the storage settles.
  if (from <= floor_ || from - floor_ < ready_ - from) return;
  const size_t gone = from - floor_;
  posteriors_.erase(posteriors_.begin(), posteriors_.begin() + static_cast<std::ptrdiff_t>(gone * width_));
  argmax_.erase(argmax_.begin(), argmax_.begin() + static_cast<std::ptrdiff_t>(gone));
  floor_ = from;
}

const float* conf_frame_evidence_t::posteriors(const decoder_trace_t& trace, size_t frame) const {
  if (frame >= floor_) return posteriors_.data() + (frame - floor_) * width_;
  again_.resize(width_);
  compute(trace.frames[frame]->scores, again_.data());
  return again_.data();
}

int32_t conf_frame_evidence_t::argmax(const decoder_trace_t& trace, size_t frame) const {
  if (frame >= floor_) return argmax_[frame - floor_];
  const std::vector<float>& row = trace.frames[frame]->scores;
  return static_cast<int32_t>(std::max_element(row.begin(), row.end()) - row.begin());
}

void conf_frame_evidence_t::clear() {
  front_.reset();
  back_.reset();
  seen_ = 0;
  ready_ = 0;
  floor_ = 0;
  width_ = 0;
  posteriors_.clear();
  argmax_.clear();
}

void conf_frame_evidence_t::compute(const std::vector<float>& row, float* out) const {
  const size_t n = row.size();
  const long kept = static_cast<long>(std::min(n, width_));
  bool done;
  // A longer row is normalised over all its symbols and then cut, so for width 4 and a row of 6
  // the four posteriors may sum to less than 1.
  if (n > width_) {
    wide_.resize(n);
    done = kernel_(row.data(), static_cast<long>(n), wide_.data());
    if (done) std::copy_n(wide_.begin(), kept, out);
  } else {
    done = kernel_(row.data(), kept, out);
  }
  if (!done) {
    // A row the kernel leaves alone: the plain sum of exponentials, whose
    // overflow or underflow decides what such a row contributes.
    double sum = 0.0;
    for (float v : row) sum += static_cast<double>(std::exp(v));
    // A score of 100 overflows the float exponential, so o is infinite and finite scores give 0;
    // with a sum of 0, o is 0 and the scores are exponentiated as they are.
    const double o = sum > 0.0 ? std::log(sum) : 0.0;
    for (long j = 0; j < kept; ++j) out[j] = static_cast<float>(std::exp(static_cast<double>(row[static_cast<size_t>(j)]) - o));
  }
  std::fill(out + kept, out + width_, 0.0f);
}

SONARO_PROFILE_END
}  // namespace sonaro
