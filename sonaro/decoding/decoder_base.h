#pragma once
// Root of the token-passing decoders. One decoder belongs to one processor
// and is used by one thread at a time.

#include <string>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/rec_result.h"
#include "sonaro/decoding/decoder_params.h"
#include "sonaro/decoding/decoder_source.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class decoder_base_t {
 public:
  virtual ~decoder_base_t() = default;
  virtual std::string name() const = 0;
  virtual void set_params(const decoder_params_t& params) = 0;
  // Soft change: root tokens move to the new models, words in progress finish.
  virtual void set_lm(const std::vector<decoder_source_t>& sources) = 0;
  virtual void reset() = 0;
  virtual void restart(bool keep_context) = 0;
  virtual void no_op() {}
  // `row[s]` is the natural-log score of symbol s; throws incorrect_use_exception
  // when the row is shorter than the trees' symbols need.
  virtual void decode_frame(const std::vector<float>& row, int frame) = 0;
  // Best hypotheses so far; `trace` receives a copy sharing the frames.
  virtual rec_result_t get_result(decoder_trace_t& trace) = 0;
  // The same into `result` and `trace`, which may hold an earlier call's:
  // decoders that can reuse their storage do.
  virtual void get_result_into(rec_result_t& result, decoder_trace_t& trace) { result = get_result(trace); }
  // A later processor reads every token of the trace, not only the paths
  // through it: none may be dropped.
  virtual void keep_whole_trace() {}
  // False for a decoder whose set_lm keeps the models it was made with.
  virtual bool takes_lm_change() const { return true; }
};

SONARO_PROFILE_END
}  // namespace sonaro
