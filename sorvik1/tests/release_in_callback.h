#pragma once
// A component at work when the platform lets go of it from inside one of
// its callbacks, and a component whose threads cannot all start. Shared by
// the tests of both component libraries.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/atl_com_ptr.h"
#include "sonaro/core/tests/thread_start_failure.h"
#include "sonaro/core/tests/watchdog.h"
#include "sorvik1/recognition_interfaces.h"
#include "sorvik1/tests/recognition_test_callbacks.h"
#include "sorvik1/tests/release_in_notification.h"

namespace sorvik1_test {

// Long enough for a sanitizer build; a hang ends the program with a message.
inline constexpr auto kLifecycleGuard = std::chrono::seconds(240);

// Where the component's last Release is made, while other tasks run.
enum class ReleasePoint {
  kFinalNotification,  // the final Notify of a stream, inside end_stream on the calling thread
  kLogOfACall,         // the ERROR line of create_stream_task with an unknown pipeline, on the calling thread
  kLogOnAPoolThread,   // the first Log call made on a pool thread, the others about to log
};

inline const char* name_of(ReleasePoint point) {
  switch (point) {
    case ReleasePoint::kFinalNotification: return "final notification";
    case ReleasePoint::kLogOfACall: return "log line of a call";
    case ReleasePoint::kLogOnAPoolThread: return "log line on a pool thread";
  }
  return "";
}

// `samples` four times over, half a second of silence after each: a stream
// of several utterances, each closed by its own result and log lines.
inline std::vector<float> utterances(const std::vector<float>& samples) {
  std::vector<float> out;
  for (int i = 0; i < 4; ++i) {
    out.insert(out.end(), samples.begin(), samples.end());
    out.insert(out.end(), 8000, 0.0f);
  }
  return out;
}

// Initialises `component` (whose reference the call takes) with `model` and
// four workers, sets three tasks to work on four utterances of `samples`
// and releases the component at `point`. Returns once the component's
// threads are gone.
inline ReleaseInNotification release_inside(ReleasePoint point, atl::CComPtr<sorvik1::IRecognitionComponent> component,
                                            const std::string& model, const std::vector<float>& samples,
                                            RecordingNotifier& notifier, RecordingLogHandler& log) {
  constexpr int kBusyTasks = 3;
  const sonaro::testing::watchdog_t watchdog(kLifecycleGuard, std::string("release inside the ") + name_of(point));
  ReleaseInNotification out;
  const int threads = process_threads();
  if (component->set_log_handler(&log) != 0 || component->initialize(model, kBusyTasks + 1, &notifier) != 0) {
    ADD_FAILURE() << "set_log_handler or initialize " << model;
    return out;
  }
  sorvik1::RecognitionRequest request;
  std::vector<int> busy(kBusyTasks, 0);
  int id = 0;  // the task whose final notification releases
  for (int& b : busy) EXPECT_EQ(component->create_stream_task(&b, &request), 0);
  if (point == ReleasePoint::kFinalNotification) {
    EXPECT_EQ(component->create_stream_task(&id, &request), 0);
  }

  const std::thread::id caller = std::this_thread::get_id();
  sorvik1::IRecognitionComponent* raw = nullptr;
  // released: the release began; done: it returned and its counts are in.
  std::atomic<bool> handed_over{false}, armed{false}, released{false}, done{false};
  std::atomic<int> pool_lines{0};
  std::size_t notifications_then = 0;
  const auto release = [&] {
    if (released.exchange(true)) return;
    while (!handed_over) std::this_thread::yield();
    raw->Release();
    out.notifier_refs = notifier.count.load();
    out.log_refs = log.count.load();
    {
      std::lock_guard lock(notifier.mutex);
      notifications_then = notifier.received.size();
    }
    log.take();
    done = true;
  };
  switch (point) {
    case ReleasePoint::kFinalNotification:
      notifier.on_record = [&](const Notification& n) {
        // An utterance may close on a pool thread too: the release belongs
        // to the final pass that end_stream makes.
        if (n.task == id && n.final && std::this_thread::get_id() == caller) release();
      };
      break;
    case ReleasePoint::kLogOfACall:
      log.on_line = [&](const LogLine& line) {
        if (armed && line.level == 1 && std::this_thread::get_id() == caller) release();
      };
      break;
    case ReleasePoint::kLogOnAPoolThread:
      log.on_line = [&](const LogLine&) {
        if (std::this_thread::get_id() != caller && ++pool_lines == 1) release();
      };
      break;
  }
  const std::vector<float> stream = utterances(samples);
  for (const int b : busy) EXPECT_EQ(component->push_buffer(b, &stream), 0);
  raw = component.detach();
  handed_over = true;
  if (point == ReleasePoint::kFinalNotification) {
    EXPECT_EQ(raw->push_buffer(id, &samples), 0);
    raw->end_stream(id, false);
  } else if (point == ReleasePoint::kLogOfACall) {
    sorvik1::RecognitionRequest unknown{{"pipeline_name", "no-such-pipeline"}};
    int other = 0;
    armed = true;
    raw->create_stream_task(&other, &unknown);
  }
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  out.threads_ended = sonaro::testing::process_threads_settled(threads, kLifecycleGuard) <= threads;
  notifier.on_record = nullptr;
  log.on_line = nullptr;
  {
    std::lock_guard lock(notifier.mutex);
    out.later_notifications = notifier.received.size() - notifications_then;
  }
  out.later_log_lines = log.take().size();
  return out;
}

struct ThreadStartFailure {
  std::int32_t status = -1;         // of the initialize whose thread could not start
  std::vector<std::string> errors;  // the ERROR lines it wrote
  bool threads_joined = false;      // none of its threads is left
  std::int32_t later_status = -1;   // of the next initialize
};

// Initialises `component` with `model` and four workers while the `nth`
// thread start fails, then once more with every start succeeding.
inline ThreadStartFailure initialize_while_a_thread_cannot_start(sorvik1::IRecognitionComponent& component,
                                                                 const std::string& model, int nth,
                                                                 RecordingNotifier& notifier,
                                                                 RecordingLogHandler& log) {
  const sonaro::testing::watchdog_t watchdog(kLifecycleGuard, "initialize with a thread that cannot start");
  ThreadStartFailure out;
  EXPECT_EQ(component.set_log_handler(&log), 0);
  const int threads = process_threads();
  log.take();
  sonaro::testing::fail_thread_start(nth);
  out.status = component.initialize(model, 4, &notifier);
  sonaro::testing::fail_thread_start(0);
  for (const LogLine& line : log.take()) {
    if (line.level == 1) out.errors.push_back(line.text);
  }
  out.threads_joined = sonaro::testing::process_threads_settled(threads, std::chrono::seconds(10)) == threads;
  out.later_status = component.initialize(model, 4, &notifier);
  return out;
}

using ComponentMaker = std::function<atl::CComPtr<sorvik1::IRecognitionComponent>()>;

// A thread of the pool that cannot start, the first, the second or the last:
// initialize fails once with one ERROR line and leaves no thread behind.
inline void expect_failed_thread_starts_handled(const ComponentMaker& make, const std::string& model,
                                                RecordingNotifier& notifier, RecordingLogHandler& log) {
  for (const int nth : {1, 2, 4}) {
    atl::CComPtr<sorvik1::IRecognitionComponent> c = make();
    ASSERT_TRUE(c);
    const ThreadStartFailure r = initialize_while_a_thread_cannot_start(*c.get(), model, nth, notifier, log);
    EXPECT_EQ(r.status, 5) << nth;
    ASSERT_EQ(r.errors.size(), 1u) << nth;
    EXPECT_NE(r.errors[0].find("cannot start thread " + std::to_string(nth) + " of 4"), std::string::npos)
        << nth << ": " << r.errors[0];
    EXPECT_TRUE(r.threads_joined) << nth;
    EXPECT_EQ(r.later_status, 0) << nth;
  }
  EXPECT_EQ(notifier.count.load(), 0u);
}

// The platform may free its callbacks as soon as the Release it makes from
// inside one of them returns, wherever that is.
inline void expect_release_inside_callbacks_lets_go(const ComponentMaker& make, const std::string& model,
                                                    const std::vector<float>& samples, RecordingNotifier& notifier,
                                                    RecordingLogHandler& log, const std::vector<ReleasePoint>& points) {
  for (const ReleasePoint point : points) {
    const ReleaseInNotification r = release_inside(point, make(), model, samples, notifier, log);
    EXPECT_EQ(r.notifier_refs, 0u) << name_of(point);
    EXPECT_EQ(r.log_refs, 0u) << name_of(point);
    EXPECT_EQ(r.later_notifications, 0u) << name_of(point);
    EXPECT_EQ(r.later_log_lines, 0u) << name_of(point);
  }
}

}  // namespace sorvik1_test
