#pragma once
// Shared pieces of the pooled and asynchronous recogniser tests: a model
// whose pipelines are test processors, a thread-safe recording notifier that
// can hold a notification until released, processors that throw each kind
// of exception, and a log capture.
// Recognisers and pools live on the heap in the tests: ThreadSanitizer
// would take a mutex at a reused stack address for the earlier one.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/asr_base_notifier.h"
#include "sonaro/core/asr_task.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"

namespace sonaro::testing {

// A failure guard for waits on other threads, never a synchronisation step.
constexpr auto kGuard = std::chrono::seconds(60);

struct note_t {
  int task;
  int code;
  std::vector<std::string> texts;  // "P:" or "F:" + best hypothesis text
};

inline std::vector<std::string> entry_texts(const task_results_t& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) {
    out.push_back((e.final ? "F:" : "P:") + (e.result.hypotheses.empty() ? "" : e.result.hypotheses[0].text));
  }
  return out;
}

class recording_notifier_t : public asr_base_notifier_t {
 public:
  explicit recording_notifier_t(bool cumulative) : cumulative_(cumulative) {}

  void notify(int task_id, int code, task_results_t results) override {
    std::function<void(int)> hook;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      notes_.push_back({task_id, code, entry_texts(results)});
      hook = hook_;
      cv_.notify_all();
      // Held notifications keep the worker (and its pool thread) busy.
      if (held_task_ == task_id) {
        ++holding_;
        cv_.notify_all();
        cv_.wait_for(lock, kGuard, [&] { return held_task_ != task_id; });
        --holding_;
      }
    }
    if (hook) hook(task_id);
  }
  bool is_cumulative() const override { return cumulative_; }

  void hold(int task_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_task_ = task_id;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_task_ = 0;
    cv_.notify_all();
  }
  // Blocks until a notification is being held.
  bool wait_holding() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kGuard, [&] { return holding_ > 0; });
  }
  // Blocks until `n` notifications of the task have arrived.
  bool wait_count(int task_id, size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kGuard, [&] { return count_locked(task_id) >= n; });
  }
  std::vector<note_t> notes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }
  std::vector<note_t> notes_of(int task_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<note_t> out;
    for (const auto& n : notes_) {
      if (n.task == task_id) out.push_back(n);
    }
    return out;
  }
  void on_notify(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  size_t count_locked(int task_id) const {
    size_t n = 0;
    for (const auto& note : notes_) n += note.task == task_id;
    return n;
  }
  bool cumulative_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<note_t> notes_;
  int held_task_ = 0;
  int holding_ = 0;
  std::function<void(int)> hook_;
};

struct recogniser_log_t : internal_log_handler_t {
  void log(int level, std::string text) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(level, std::move(text));
  }
  bool has(int level, const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : lines) {
      if (l.first == level && l.second.find(part) != std::string::npos) return true;
    }
    return false;
  }
  mutable std::mutex mutex;
  std::vector<std::pair<int, std::string>> lines;
};

// Throws once data reaches it; the kind is chosen by the type name.
template <int Kind>
class throwing_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t>) override {
    switch (Kind) {
      case 0: throw runtime_exception("broken numbers");
      case 1: throw incorrect_use_exception("bad option");
      case 2: throw std::bad_alloc();
      case 3: throw std::logic_error("stoi");
      default: throw 42;
    }
  }
};

// Throws while a task is being added, at the step Stage names:
// 0 binding, 1 configuration, 2 component check, 3 reset, 4 task start.
template <int Stage>
class fragile_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  bool init(std::string key_prefix, const rec_params_t& names) override {
    if (Stage == 0) throw runtime_exception("cannot bind");
    return proc_t::init(std::move(key_prefix), names);
  }
  bool set_params(std::shared_ptr<config_base_t>, const arg_map_t&) override {
    if (Stage == 1) throw incorrect_use_exception("'beam' is not a number");
    return true;
  }
  bool check_model(const rec_params_t&) override {
    if (Stage == 2) throw std::logic_error("no component");
    return true;
  }
  int reset() override {
    if (Stage == 3) throw std::bad_alloc();
    return 0;
  }
  int start_task() override {
    if (Stage == 4) throw 7;
    return 0;
  }
};

inline const std::vector<const char*>& fragile_pipelines() {
  static const std::vector<const char*> names = {"fragile_bind", "fragile_params", "fragile_check", "fragile_reset",
                                                 "fragile_start"};
  return names;
}

struct throwing_case_t {
  const char* pipeline;
  int code;            // the recogniser's code for it
  const char* prefix;  // its log line
};

inline const std::vector<throwing_case_t>& throwing_cases() {
  static const std::vector<throwing_case_t> cases = {
      {"throw_runtime", -1, "Runtime error: broken numbers"},
      {"throw_misuse", -10, "Incorrect library using. Please check params and config: bad option"},
      {"throw_alloc", -9, "Out of memory. Please use light model. ex: "},
      {"throw_std", -1, "Exception at worker. ex: stoi"},
      {"throw_other", -1, "Exception at worker. ex: unknown exception"},
  };
  return cases;
}

struct scoped_throwing_procs_t {
  scoped_throwing_procs_t() {
    auto& f = proc_factory_t::instance();
    f.register_type("fragile_bind", [](auto m) { return std::make_shared<fragile_proc_t<0>>(m); });
    f.register_type("fragile_params", [](auto m) { return std::make_shared<fragile_proc_t<1>>(m); });
    f.register_type("fragile_check", [](auto m) { return std::make_shared<fragile_proc_t<2>>(m); });
    f.register_type("fragile_reset", [](auto m) { return std::make_shared<fragile_proc_t<3>>(m); });
    f.register_type("fragile_start", [](auto m) { return std::make_shared<fragile_proc_t<4>>(m); });
    f.register_type("throw_runtime", [](auto m) { return std::make_shared<throwing_proc_t<0>>(m); });
    f.register_type("throw_misuse", [](auto m) { return std::make_shared<throwing_proc_t<1>>(m); });
    f.register_type("throw_alloc", [](auto m) { return std::make_shared<throwing_proc_t<2>>(m); });
    f.register_type("throw_std", [](auto m) { return std::make_shared<throwing_proc_t<3>>(m); });
    f.register_type("throw_other", [](auto m) { return std::make_shared<throwing_proc_t<4>>(m); });
  }
  ~scoped_throwing_procs_t() {
    auto& f = proc_factory_t::instance();
    for (const char* t : {"throw_runtime", "throw_misuse", "throw_alloc", "throw_std", "throw_other"}) {
      f.unregister_type(t);
    }
    for (const char* t : fragile_pipelines()) f.unregister_type(t);
  }
};

// "pipeline" streams pushed samples through the growing-hypothesis decoder;
// "filepipe" fails every pull of a file task (error message); each
// "throw_*" pipeline throws at its first pull, each "fragile_*" pipeline
// while its task is being added.
inline std::string recogniser_config() {
  std::string c = R"({"version": "v.1.0.0",
      "pipeline": {"mode": "STREAM", "src": {"type": "test_buf_source"}, "dec": {"type": "test_decoder"}},
      "filepipe": {"mode": "FILE", "src": {"type": "test_buf_source"}, "dec": {"type": "test_decoder"}})";
  for (const char* t : {"throw_runtime", "throw_misuse", "throw_alloc", "throw_std", "throw_other"}) {
    c += std::string(R"(, ")") + t + R"(": {"src": {"type": "test_buf_source"}, "dec": {"type": ")" + t + R"("}})";
  }
  for (const char* t : fragile_pipelines()) {
    c += std::string(R"(, ")") + t + R"(": {"src": {"type": "test_buf_source"}, "x": {"type": ")" + t +
         R"("}, "dec": {"type": "test_decoder"}})";
  }
  return c + "}";
}

class RecogniserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<recogniser_log_t>();
    log_t::instance().level = 3;
    log_t::instance().set_handler(log_);
    const std::string path = make_archive("m.zarc", {{"config.json", recogniser_config()}});
    model_ = std::make_shared<model_t>();
    ASSERT_EQ(model_->load(path, true, "config.json"), 0);
  }
  void TearDown() override {
    log_t::instance().set_handler(nullptr);
    log_t::instance().level = 2;
  }

  static std::shared_ptr<asr_buf_task_t> stream_task(std::string pipeline = "pipeline") {
    auto t = std::make_shared<asr_buf_task_t>();
    t->stream = true;
    t->params = {std::move(pipeline), "base", "base"};
    return t;
  }
  static std::shared_ptr<asr_buf_task_t> samples(std::vector<float> s) {
    auto t = std::make_shared<asr_buf_task_t>();
    t->stream = true;
    t->samples = std::move(s);
    return t;
  }
  static std::shared_ptr<asr_file_task_t> file_task() {
    auto t = std::make_shared<asr_file_task_t>();
    t->params = {"filepipe", "base", "base"};
    t->path = "none.wav";
    return t;
  }

  std::shared_ptr<recogniser_log_t> log_;
  std::shared_ptr<model_t> model_;
  scoped_test_procs_t procs_;
  scoped_throwing_procs_t throwing_;
};

}  // namespace sonaro::testing
