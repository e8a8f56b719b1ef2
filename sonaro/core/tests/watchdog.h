#pragma once
// Watching a test's threads: a scope that outlives its guard time ends the
// program with a message (a hang is a failure, not a stalled run), and the
// kernel's count of the process's threads.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace sonaro::testing {

class watchdog_t {
 public:
  watchdog_t(std::chrono::seconds guard, std::string what) : what_(std::move(what)) {
    thread_ = std::thread([this, guard] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!ended_.wait_for(lock, guard, [this] { return done_; })) {
        std::fprintf(stderr, "%s: still running after %lld s\n", what_.c_str(),
                     static_cast<long long>(guard.count()));
        std::abort();
      }
    });
  }
  ~watchdog_t() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  watchdog_t(const watchdog_t&) = delete;
  watchdog_t& operator=(const watchdog_t&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// The kernel's count of this process's threads.
inline int process_threads() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") {
      int n = -1;
      status >> n;
      return n;
    }
  }
  return -1;
}

// The count once it has fallen to `expected`, or when `within` has passed:
// a joined thread is counted until the kernel reaps it, a moment later.
inline int process_threads_settled(int expected, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  int n = process_threads();
  while (n > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = process_threads();
  }
  return n;
}

}  // namespace sonaro::testing
