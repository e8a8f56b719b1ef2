#include "sonaro/decoding/frame_pool.h"

#include <atomic>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// About 20 s of frames: enough for the utterances that follow, without
// keeping a rare long one's memory for good.
constexpr size_t kMaxIdleFrames = 2048;

}  // namespace

std::shared_ptr<frame_data_t> frame_pool_t::take() {
  if (free_.empty()) return std::make_shared<frame_data_t>();
  std::shared_ptr<frame_data_t> f = std::move(free_.back());
  free_.pop_back();
  return f;
}

void frame_pool_t::give_back(std::vector<std::shared_ptr<frame_data_t>>& frames) {
  for (auto& f : frames) {
    if (free_.size() >= kMaxIdleFrames) break;
    // A count of one is final: only an owner could add another. The fence
    // orders our reuse after the reads of a thread that just let go.
    if (f && f.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      free_.push_back(std::move(f));
    }
  }
  frames.clear();
}

SONARO_PROFILE_END
}  // namespace sonaro
