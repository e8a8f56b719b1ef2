#pragma once
// Trace frame records kept for reuse, so that a decoder stops allocating a
// record and its two arrays per frame once its first utterances are done.
//
// A record goes back to the pool only when the trace it leaves was its last
// owner: frames still shared with a result handed out stay untouched. The
// pool keeps a bounded number. One per decoder, not thread-safe.

#include <memory>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class frame_pool_t {
 public:
  // A record to fill; its arrays keep the capacity of their last use.
  std::shared_ptr<frame_data_t> take();
  // Empties `frames`, keeping the records nobody else holds.
  void give_back(std::vector<std::shared_ptr<frame_data_t>>& frames);
  size_t idle() const { return free_.size(); }

 private:
  std::vector<std::shared_ptr<frame_data_t>> free_;
};

SONARO_PROFILE_END
}  // namespace sonaro
