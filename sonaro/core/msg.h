#pragma once
// Messages that flow between processors. Ownership passes through
// std::shared_ptr<msg_t>; a message is never copied between processors.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "sonaro/core/rec_result.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Bits of msg_t::flags.
enum msg_flag : int {
  MSG_ERROR = 1,      // the producer has no message to give
  MSG_DATA = 2,       // input arrived, more may follow
  MSG_FINAL = 4,      // the result closes its utterance
  MSG_NO_DATA = 8,    // nothing more for now: stop pulling until audio arrives
  MSG_END = 16,       // the input has ended; the message still carries data
  MSG_END_EMPTY = 24, // the input has ended and nothing is left
  MSG_NO_RESULT = 32, // nothing to report in this message
};

// Nothing of the input is left after this message: a file task's or a
// stream's last, however its audio was split.
inline bool ends_input(int flags) { return (flags & MSG_END) && (flags & MSG_NO_DATA); }
// The message's result closes an utterance, or the input.
inline bool closes_utterance(int flags) { return (flags & MSG_FINAL) || ends_input(flags); }

class msg_t {
 public:
  explicit msg_t(int flags_ = 0) : flags(flags_) {}
  virtual ~msg_t() = default;
  virtual int size() const = 0;
  int flags;
};

template <typename Row>
class feat_base_msg_t : public msg_t {
 public:
  explicit feat_base_msg_t(int flags_ = 0) : msg_t(flags_) {}
  feat_base_msg_t(int flags_, std::vector<Row> rows_) : msg_t(flags_), rows(std::move(rows_)) {}
  int size() const override { return static_cast<int>(rows.size()); }
  std::vector<Row> rows;
  int start_frame = 0;  // stream position of the first row
};

using feat_msg_t = feat_base_msg_t<std::vector<float>>;
// Rows of half-precision values stored in 16 bits.
using feat16_msg_t = feat_base_msg_t<std::vector<short>>;

// Feature rows plus a second set of rows passed along for the decoders.
class feat_ext_msg_t : public feat_msg_t {
 public:
  using feat_msg_t::feat_msg_t;
  std::vector<std::vector<float>> extra_rows;
};

// One surviving token of a decoded frame.
struct frame_token_t {
  float score = 0.0f;  // relative to the frame's best
  int32_t word = -1;
  int16_t symbol = -1;
  int16_t back = -1;   // predecessor's record in the previous trace frame
  int16_t lm_index = 0;
};

// One decoded frame; never changed once appended to a trace.
struct frame_data_t {
  int32_t frame = 0;
  bool acoustic = true;  // consumed a network row
  std::vector<float> scores;
  std::vector<frame_token_t> tokens;
#if SONARO_LEGACY
  // What the decoder has taken off this frame's token scores, summed over
  // the trace: a token's path score is its score plus this.
  float score_offset = 0.0f;
#endif
};

struct decoder_trace_t {
  std::vector<std::shared_ptr<frame_data_t>> frames;
  int last_frame = -1;
  int best_token = -1;
  std::vector<int> final_tokens;
  std::set<int> lm_indices;
  // The decoder and utterance the frames are a copy of, and how many
  // leading ones are settled: one path, its tokens renumbered as they
  // settled, so a token index remembered from an earlier copy means nothing
  // there. The decoder never changes them again.
  uint64_t source = 0;
  size_t settled_frames = 0;
};

class decoder_msg_t : public msg_t {
 public:
  decoder_msg_t(int flags_, rec_result_t result_, decoder_trace_t trace_)
      : msg_t(flags_), result(std::move(result_)), trace(std::move(trace_)) {}
  int size() const override { return static_cast<int>(trace.frames.size()); }
  rec_result_t result;
  decoder_trace_t trace;
};

class decoder_ext_msg_t : public decoder_msg_t {
 public:
  decoder_ext_msg_t(int flags_, rec_result_t result_, decoder_trace_t trace_,
                    std::vector<std::vector<float>> extra_rows_)
      : decoder_msg_t(flags_, std::move(result_), std::move(trace_)), extra_rows(std::move(extra_rows_)) {}
  std::vector<std::vector<float>> extra_rows;
};

SONARO_PROFILE_END
}  // namespace sonaro
