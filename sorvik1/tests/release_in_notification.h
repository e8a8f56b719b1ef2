#pragma once
// The platform letting go of a component from inside its notifier: the
// component's last Release is made in the first Notify of pushed audio, on
// the engine's pool thread. Shared by the tests of both component libraries.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/atl_com_ptr.h"
#include "sonaro/core/tests/watchdog.h"
#include "sorvik1/recognition_interfaces.h"
#include "sorvik1/tests/recognition_test_callbacks.h"

namespace sorvik1_test {

using sonaro::testing::process_threads;

struct ReleaseInNotification {
  // The callbacks' reference counts when the component's Release returned.
  std::uint32_t notifier_refs = 0, log_refs = 0;
  // Calls the callbacks had after that.
  std::size_t later_notifications = 0, later_log_lines = 0;
  // The threads the component started had ended within the guard time.
  bool threads_ended = false;
};

// Initialises `component` (whose reference the call takes) with `model`,
// `notifier` and `log`, pushes `samples` to a stream task and releases the
// component in the first notification. Returns once the component's threads
// are gone, so the library may be unloaded.
inline ReleaseInNotification release_in_first_notification(atl::CComPtr<sorvik1::IRecognitionComponent> component,
                                                           const std::string& model,
                                                           const std::vector<float>& samples,
                                                           RecordingNotifier& notifier,
                                                           RecordingLogHandler& log) {
  constexpr auto kGuard = std::chrono::seconds(60);
  ReleaseInNotification out;
  const int threads = process_threads();
  EXPECT_GT(threads, 0);
  if (component->set_log_handler(&log) != 0) {
    ADD_FAILURE() << "set_log_handler";
    return out;
  }
  if (component->initialize(model, 1, &notifier) != 0) {
    ADD_FAILURE() << "initialize " << model;
    return out;
  }
  int id = 0;
  sorvik1::RecognitionRequest request;
  if (component->create_stream_task(&id, &request) != 0) {
    ADD_FAILURE() << "create_stream_task";
    return out;
  }
  std::promise<void> handed_over;
  std::shared_future<void> last_reference = handed_over.get_future().share();
  std::promise<void> released;
  sorvik1::IRecognitionComponent* raw = nullptr;
  notifier.fail_on = [&](std::size_t n) {
    if (n != 1) return;
    last_reference.wait();
    raw->Release();
    out.notifier_refs = notifier.count.load();
    out.log_refs = log.count.load();
    log.take();
    released.set_value();
  };
  EXPECT_EQ(component->push_buffer(id, &samples), 0);
  raw = component.detach();
  handed_over.set_value();
  std::future<void> done = released.get_future();
  if (done.wait_for(kGuard) != std::future_status::ready) {
    // The callback still refers to this frame: nothing sound is left to do.
    std::fprintf(stderr, "no notification within the guard time\n");
    std::abort();
  }
  out.threads_ended = sonaro::testing::process_threads_settled(threads, kGuard) <= threads;
  if (out.threads_ended) notifier.fail_on = nullptr;
  {
    std::lock_guard lock(notifier.mutex);
    out.later_notifications = notifier.received.size() - 1;
  }
  out.later_log_lines = log.take().size();
  return out;
}

}  // namespace sorvik1_test
