#pragma once
// What the acoustic-model confidence needs of each frame of one utterance's
// trace, computed once when the frame is first needed: the posteriors
// exp(x - ln sum exp x) of its network row over the first `width` symbols
// (the width of the trace's first row; zeros past a shorter row) and the
// row's first largest value's index (0 for an empty row). Kept from the
// top of the trace's settled part up, where a path followed on is read;
// below, asked for only by a path followed afresh, computed again from the
// row, so a long utterance does not hold them all.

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
  // Of a frame made ready, `trace` the one followed last; the row is valid
  // until the next call.
  const float* posteriors(const decoder_trace_t& trace, size_t frame) const;
  int32_t argmax(const decoder_trace_t& trace, size_t frame) const;

 private:
  void compute(const std::vector<float>& row, float* out) const;
  // Gives back what is held below `from` once that is no less than the rest.
  void drop_below(size_t from);

  row_posteriors_fn kernel_;
  // The ends of the trace seen last, held so that neither can be reused for
  // another utterance's frame while compared.
  std::shared_ptr<frame_data_t> front_, back_;
  size_t seen_ = 0;   // frames of that trace
  size_t ready_ = 0;  // frames computed
  size_t floor_ = 0;  // the first frame held
  size_t width_ = 0;
  std::vector<float> posteriors_;  // of frames [floor_, ready_)
  std::vector<int32_t> argmax_;
  mutable std::vector<float> wide_;   // a row longer than the width
  mutable std::vector<float> again_;  // a frame below the floor
};

SONARO_PROFILE_END
}  // namespace sonaro
