#pragma once
// The temporary platform process context every callback into the platform
// runs in: a pool-type-6 context of this library's module, bound to the
// process data captured when the callback object was handed over. Lives on
// the calling thread's stack for exactly one callback.

#include "platform/korvel/core_process.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

class CallbackContext {
 public:
  explicit CallbackContext(core::VORB_ProcessData* process_data);
  CallbackContext(const CallbackContext&) = delete;
  CallbackContext& operator=(const CallbackContext&) = delete;

 private:
  core::Process process_;
};

SONARO_PROFILE_END
}  // namespace sorvik1
