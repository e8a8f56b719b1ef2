#include "sonaro/engine/asr_notifier.h"

#include <vector>

#include "sonaro/core/asr_status.h"

#include "sonaro/engine/make_asr_results.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN
namespace {

// The notifications this thread is making, innermost first: a client may
// notify through one engine and release another from inside.
struct call_frame_t {
  const asr_notifier_t* owner;
  const call_frame_t* outer;
};
thread_local const call_frame_t* innermost_call = nullptr;

}  // namespace

int asr_notifier_t::client_code(int code) {
  switch (code) {
    case sonaro::ASR_IDLE: return 0;  // final, the recogniser is free
    case sonaro::ASR_BUSY_STATE: return 1;  // partial
    case sonaro::ASR_INCORRECT_USE: return -2;
    case sonaro::ASR_OUT_OF_MEMORY: return -3;
    default: return -1;
  }
}

int asr_notifier_t::calls_on_this_thread() const {
  int n = 0;
  for (const call_frame_t* f = innermost_call; f; f = f->outer) n += f->owner == this;
  return n;
}

void asr_notifier_t::notify(int task_id, int code, sonaro::task_results_t results) {
  client_notifier_t* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!client) return;
    target = client.get();
    ++calls;
  }
  // Leaves the call on every path; cut_off may have freed the client meanwhile.
  struct call_t {
    explicit call_t(asr_notifier_t& n) : owner(n), frame{&n, innermost_call} { innermost_call = &frame; }
    ~call_t() {
      innermost_call = frame.outer;
      {
        std::lock_guard<std::mutex> lock(owner.mutex);
        --owner.calls;
      }
      owner.calls_ended.notify_all();
    }
    asr_notifier_t& owner;
    call_frame_t frame;
  } call(*this);
  std::vector<asr_result_t> converted;
  make_asr_results(results, task_id, converted);
  target->notify(task_id, client_code(code), converted);
}

void asr_notifier_t::cut_off() {
  std::shared_ptr<client_notifier_t> dropped;
  {
    std::unique_lock<std::mutex> lock(mutex);
    const int mine = calls_on_this_thread();
    calls_ended.wait(lock, [&] { return calls == mine; });
    dropped = std::move(client);
  }
  // Released here and now, outside the lock: the client's destructor may
  // call anything.
  dropped.reset();
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
