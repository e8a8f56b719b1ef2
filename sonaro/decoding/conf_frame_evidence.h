#pragma once
// What the acoustic-model confidence needs of each frame of one utterance's
// trace, computed once when the frame is first needed and kept: the
// posteriors exp(x - ln sum exp x) of its network row over the first
// `width` symbols (the width of the trace's first row; zeros past a shorter
// row) and the row's first largest value's index (0 for an empty row).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/nn/nn_isa_factories.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class conf_frame_evidence_t {
 public:
  // The kernel of the CPU's instruction-set level.
  conf_frame_evidence_t();
  explicit conf_frame_evidence_t(row_posteriors_fn kernel) : kernel_(kernel) {}

  // Makes the first `count` frames of `trace` (at most its size) ready.
  // Frames never change once appended, so a trace that continues the one
  // seen last keeps what was computed; any other trace (the next utterance)
  // starts afresh, and the answer is then false.
  bool follow(const decoder_trace_t& trace, size_t count);
  // Forgets the utterance and lets go of its frames; keeps the storage.
  void clear();

  size_t width() const { return width_; }
  const float* posteriors(size_t frame) const { return posteriors_.data() + frame * width_; }
  int32_t argmax(size_t frame) const { return argmax_[frame]; }

 private:
  void compute(const std::vector<float>& row, float* out);

  row_posteriors_fn kernel_;
  // The ends of the trace seen last, held so that neither can be reused for
  // another utterance's frame while compared.
  std::shared_ptr<frame_data_t> front_, back_;
  size_t seen_ = 0;   // frames of that trace
  size_t ready_ = 0;  // frames computed
  size_t width_ = 0;
  std::vector<float> posteriors_;
  std::vector<int32_t> argmax_;
  std::vector<float> wide_;  // a row longer than the width
};

SONARO_PROFILE_END
}  // namespace sonaro
