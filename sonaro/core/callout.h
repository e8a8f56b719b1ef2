#pragma once
// A callee outside the engine (a client's notifier or log handler) that any
// thread may call and that may be let go of at any time, even from inside
// one of its own calls: the client releasing the engine from its callback.
//
// let_go() waits for the calls in progress on other threads, then destroys
// the callee on the calling thread before it returns; a call the calling
// thread is inside of goes on without the callee (the caller must not touch
// it after its call returns). No lock is held while the callee runs, so calls
// from different threads may overlap.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The calls of `owner` this thread is inside of, kept per thread so that
// let_go() does not wait for its own caller.
class callout_frame_t {
 public:
  explicit callout_frame_t(const void* owner);
  ~callout_frame_t();
  callout_frame_t(const callout_frame_t&) = delete;
  callout_frame_t& operator=(const callout_frame_t&) = delete;

  static int calls_on_this_thread(const void* owner);

 private:
  const void* owner_;
  const callout_frame_t* outer_;
};

template <class T>
class callout_t {
 public:
  explicit callout_t(std::shared_ptr<T> callee) : callee_(std::move(callee)) {}
  callout_t(const callout_t&) = delete;
  callout_t& operator=(const callout_t&) = delete;

  // Runs `call(callee)` unless the callee was let go of (false then).
  // Exceptions of `call` pass through.
  template <class F>
  bool call(F&& call) {
    T* callee = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!callee_) return false;
      callee = callee_.get();
      ++calls_;
    }
    struct leave_t {
      explicit leave_t(callout_t& c) : owner(c), frame(&c) {}
      ~leave_t() {
        // Notified under the lock: once let_go() sees the count, the owner
        // of this callout may destroy it.
        std::lock_guard<std::mutex> lock(owner.mutex_);
        --owner.calls_;
        owner.ended_.notify_all();
      }
      callout_t& owner;
      callout_frame_t frame;
    } leave(*this);
    std::forward<F>(call)(*callee);
    return true;
  }

  void let_go() {
    std::shared_ptr<T> dropped;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const int mine = callout_frame_t::calls_on_this_thread(this);
      ended_.wait(lock, [&] { return calls_ == mine; });
      dropped = std::move(callee_);
    }
    // Outside the lock: the callee's destructor may call anything.
    dropped.reset();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::shared_ptr<T> callee_;  // under mutex_
  int calls_ = 0;              // under mutex_: calls in progress, on any thread
};

SONARO_PROFILE_END
}  // namespace sonaro
