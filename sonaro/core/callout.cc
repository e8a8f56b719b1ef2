#include "sonaro/core/callout.h"

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// The callouts this thread is inside of, innermost first: a client may call
// through one engine and release another from inside.
thread_local const callout_frame_t* innermost_callout = nullptr;

}  // namespace

callout_frame_t::callout_frame_t(const void* owner) : owner_(owner), outer_(innermost_callout) {
  innermost_callout = this;
}

callout_frame_t::~callout_frame_t() { innermost_callout = outer_; }

int callout_frame_t::calls_on_this_thread(const void* owner) {
  int n = 0;
  for (const callout_frame_t* f = innermost_callout; f; f = f->outer_) n += f->owner_ == owner;
  return n;
}

SONARO_PROFILE_END
}  // namespace sonaro
