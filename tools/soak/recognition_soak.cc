#include "tools/soak/recognition_soak.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "platform/host/component_host.h"
#include "platform/host/host_callbacks.h"
#include "platform/host/result_json.h"
#include "platform/host/wav_reader.h"
#include "tools/soak/soak_blocks.h"
#include "tools/soak/soak_options.h"

namespace soak {

namespace {

using sorvik1::IRecognitionComponent;

enum class Ending { stream, file, lm_change, failed_push, reset, cancel };

const char* ending_name(Ending e) {
  switch (e) {
    case Ending::stream: return "stream";
    case Ending::file: return "file";
    case Ending::lm_change: return "language-model change";
    case Ending::failed_push: return "failed push";
    case Ending::reset: return "reset";
    case Ending::cancel: return "cancel";
  }
  return "?";
}

// Seven endings against any number of recordings: with a recording count
// prime to seven every recording meets every ending.
constexpr Ending kCycle[] = {Ending::stream,  Ending::file,   Ending::reset,      Ending::stream,
                             Ending::cancel,  Ending::lm_change, Ending::failed_push};
constexpr std::size_t kCycleLength = sizeof kCycle / sizeof kCycle[0];
constexpr int kNoTask = 1 << 30;

// What reached the platform for one task.
struct Outcome {
  std::vector<std::string> finals;  // each final result as a JSON line, task id left out
  std::size_t partials = 0;
};

// Collects the notifications of the tasks being watched, and counts final
// results for any other task: after a reset or cancel nothing final may
// come, not even late.
class SoakNotifier final : public platform_host::HostCallback<sorvik1::IRecognitionNotifier> {
 public:
  void watch(int task) {
    std::lock_guard lock(mutex_);
    live_[task];
  }
  Outcome take(int task) {
    std::lock_guard lock(mutex_);
    const auto it = live_.find(task);
    if (it == live_.end()) return {};
    Outcome o = std::move(it->second);
    live_.erase(it);
    return o;
  }
  void Notify(std::int32_t task_id, const sorvik1::RecognitionResult* result) override {
    if (result == nullptr) return;
    std::lock_guard lock(mutex_);
    const auto it = live_.find(task_id);
    if (it == live_.end()) {
      if (result->final) ++stray_finals_;
      return;
    }
    if (result->final) {
      it->second.finals.push_back(platform_host::result_json_line("", 0, *result));
    } else {
      ++it->second.partials;
    }
  }
  std::size_t stray_finals() const {
    std::lock_guard lock(mutex_);
    return stray_finals_;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<int, Outcome> live_;
  std::size_t stray_finals_ = 0;
};

// Keeps the engine's log quiet, but the last error line in case a task fails.
class SoakLogHandler final : public platform_host::HostCallback<sorvik1::IRecognitionLogHandler> {
 public:
  void Log(std::int32_t level, const std::string* text) override {
    if (level != 1 || text == nullptr) return;
    std::lock_guard lock(mutex_);
    last_error_ = *text;
  }
  std::string last_error() {
    std::lock_guard lock(mutex_);
    return last_error_;
  }

 private:
  std::mutex mutex_;
  std::string last_error_;
};

struct Recording {
  std::string path;
  std::vector<float> samples;
};

class Soak {
 public:
  Soak(const RecognitionSoakConfig& config, IRecognitionComponent& component, SoakNotifier& notifier,
       SoakLogHandler& log_handler, SoakReport& report)
      : config_(config), component_(component), notifier_(notifier), log_handler_(log_handler),
        report_(report) {
    for (const std::string& path : config.recordings) recordings_.push_back({path, platform_host::read_wav(path)});
  }

  // The first run of every recording with every ending that has results.
  void make_references() {
    for (std::size_t r = 0; r < recordings_.size(); ++r) {
      for (Ending e : {Ending::stream, Ending::file, Ending::lm_change}) {
        std::string problem;
        Outcome o = run(recordings_[r], e, problem);
        if (problem.empty() && o.finals.empty()) problem = "no final result";
        if (!problem.empty()) {
          throw std::runtime_error("the reference run (" + std::string(ending_name(e)) + ") of " +
                                   recordings_[r].path + " failed: " + problem);
        }
        references_[key(r, e)] = std::move(o.finals);
      }
    }
  }

  void soak(std::ostream& log) {
    const auto unit = [this](std::size_t i) { run_checked(i); };
    if (config_.one_at_a_time) {
      run_in_blocks(config_.tasks, config_.checkpoint_every, 1, unit,
                    report_.add_series("recognition, one task at a time"), log);
    }
    if (config_.in_parallel) {
      run_in_blocks(config_.tasks, config_.checkpoint_every, config_.parallel, unit,
                    report_.add_series("recognition, " + std::to_string(config_.parallel) + " tasks at a time"),
                    log, [this] { settle(); });
    }
  }

 private:
  // Tasks that found every worker busy made the engine add workers, which
  // it removes once idle when the next task comes: one empty task, so the
  // gauges read the engine at rest.
  void settle() {
    int id = next_id_++;
    notifier_.watch(id);
    sorvik1::RecognitionRequest request(config_.params.begin(), config_.params.end());
    const std::int32_t created = component_.create_stream_task(&id, &request);
    const std::int32_t ended = created == 0 ? component_.end_stream(id, true) : 0;
    if (created != 0 || ended != 0) {
      report_.fail("the settling task: create_stream_task " + std::to_string(created) + ", end_stream " +
                   std::to_string(ended));
    }
    notifier_.take(id);
  }

  // The first pair of final results that differ, for the failure line.
  static std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& first) {
    std::size_t i = 0;
    while (i < got.size() && i < first.size() && got[i] == first[i]) ++i;
    const auto at = [i](const std::vector<std::string>& v) { return i < v.size() ? v[i] : std::string("(none)"); };
    return "result " + std::to_string(i) + " is " + at(got) + ", first run " + at(first);
  }

  static std::size_t key(std::size_t recording, Ending e) {
    return recording * kCycleLength + static_cast<std::size_t>(e);
  }

  void run_checked(std::size_t i) {
    const Ending e = kCycle[i % kCycleLength];
    const std::size_t r = i % recordings_.size();
    std::string problem;
    try {
      const Outcome o = run(recordings_[r], e, problem);
      if (problem.empty()) {
        if (e == Ending::reset || e == Ending::cancel) {
          if (!o.finals.empty()) problem = "a final result after the reset";
        } else {
          const Ending like = e == Ending::failed_push ? Ending::stream : e;
          const std::vector<std::string>& first = references_.at(key(r, like));
          if (o.finals != first) problem = "final results differ from the first run: " + first_difference(o.finals, first);
          else report_.count_checked();
        }
      }
    } catch (const std::exception& ex) {
      problem = ex.what();
    }
    if (!problem.empty()) {
      report_.fail("task " + std::to_string(i) + ", " + ending_name(e) + " of " + recordings_[r].path + ": " +
                   problem);
    }
  }

  // One task of recording `rec` ended the way `e` says. A status other than
  // the documented one is written to `problem`.
  Outcome run(const Recording& rec, Ending e, std::string& problem) {
    int id = next_id_++;
    notifier_.watch(id);
    report_.count_unit();
    const auto expect = [&](std::int32_t status, std::int32_t documented, const char* what) {
      if (status == documented || !problem.empty()) return status == documented;
      problem = std::string(what) + " answered " + std::to_string(status) + ", not " +
                std::to_string(documented) + " (" + log_handler_.last_error() + ")";
      return false;
    };
    sorvik1::RecognitionRequest request(config_.params.begin(), config_.params.end());
    if (!expect(component_.create_stream_task(&id, &request), 0, "create_stream_task")) {
      notifier_.take(id);
      return {};
    }
    const std::size_t n = rec.samples.size();
    // Halfway on a buffer boundary: the buffers are those of a plain stream,
    // whose results depend on where the buffers end.
    const std::size_t half = n / 2 / config_.chunk * config_.chunk;
    std::vector<float> buffer;
    const auto push = [&](std::size_t from, std::size_t to) {
      const std::size_t step = e == Ending::file ? std::max<std::size_t>(n, 1) : config_.chunk;
      for (std::size_t at = from; at < to; at += step) {
        const std::size_t m = std::min(step, to - at);
        buffer.assign(rec.samples.begin() + static_cast<std::ptrdiff_t>(at),
                      rec.samples.begin() + static_cast<std::ptrdiff_t>(at + m));
        if (!expect(component_.push_buffer(id, &buffer), 0, "push_buffer")) return;
      }
    };
    switch (e) {
      case Ending::stream:
      case Ending::file:
        push(0, n);
        expect(component_.end_stream(id, false), 0, "end_stream");
        break;
      case Ending::lm_change: {
        push(0, half);
        // The change applies to what has run when it comes: waiting for the
        // first half makes that the same at every run.
        expect(component_.wait_task(id), 0, "wait_task");
        sorvik1::RecognitionRequest change{{"lm_model", config_.changed_lm}};
        expect(component_.change_params(id, &change), 0, "change_params");
        push(half, n);
        expect(component_.end_stream(id, false), 0, "end_stream");
        break;
      }
      case Ending::failed_push: {
        push(0, half);
        // An identifier no task was given (ours count up from 1; -1 marks
        // a cancelled task inside the engine): refused as no such task.
        const std::vector<float> some(160, 0.0f);
        expect(component_.push_buffer(kNoTask + id, &some), 8, "push_buffer to no task");
        push(half, n);
        expect(component_.end_stream(id, false), 0, "end_stream");
        break;
      }
      case Ending::reset:
        push(0, n);
        expect(component_.wait_task(id), 0, "wait_task");
        expect(component_.end_stream(id, true), 0, "end_stream with reset");
        break;
      case Ending::cancel:
        push(0, half);
        expect(component_.end_stream(id, true), 0, "end_stream with reset");
        break;
    }
    return notifier_.take(id);
  }

  const RecognitionSoakConfig& config_;
  IRecognitionComponent& component_;
  SoakNotifier& notifier_;
  SoakLogHandler& log_handler_;
  SoakReport& report_;
  std::vector<Recording> recordings_;
  std::unordered_map<std::size_t, std::vector<std::string>> references_;
  std::atomic<int> next_id_{1};
};

void check(std::int32_t status, const std::string& what, SoakLogHandler& log) {
  if (status != 0) {
    throw std::runtime_error(what + " failed with status " + std::to_string(status) + ": " + log.last_error());
  }
}

}  // namespace

std::string RecognitionSoakConfig::validate() const {
  if (component.empty()) return "component is empty";
  if (model.empty()) return "model is empty";
  if (recordings.empty()) return "recordings is empty";
  if (checkpoint_every == 0) return "checkpoint_every is 0";
  // Task identifiers stay below the one the failed push aims at.
  if (tasks > 100'000'000) return "tasks " + std::to_string(tasks) + " is above 100000000";
  if (!leaves_checkpoint(tasks, warm_up, checkpoint_every)) {
    return "tasks " + std::to_string(tasks) + " leave no checkpoint after the warm-up of " + std::to_string(warm_up);
  }
  if (warm_up == 0 || warm_up % checkpoint_every != 0) {
    return "warm_up " + std::to_string(warm_up) + " is not a positive multiple of checkpoint_every";
  }
  if (parallel < 1 || parallel > kMaxParallel) {
    return "parallel " + std::to_string(parallel) + " is not within 1.." + std::to_string(kMaxParallel);
  }
  if (chunk == 0) return "chunk is 0";
  if (!one_at_a_time && !in_parallel) return "neither phase runs";
  return {};
}

void run_recognition_soak(const RecognitionSoakConfig& config, SoakReport& report, std::ostream& log) {
  if (const std::string problem = config.validate(); !problem.empty()) {
    throw std::invalid_argument("recognition soak: " + problem);
  }
  // Declared before the host, so they outlive the component.
  SoakNotifier notifier;
  SoakLogHandler log_handler;
  platform_host::ComponentHost host(config.component);
  atl::CComPtr<IRecognitionComponent> component = host.create_component();
  check(component->set_log_handler(&log_handler), "set_log_handler", log_handler);
  check(component->initialize(config.model, config.parallel, &notifier), "initialize with " + config.model,
        log_handler);
  {
    Soak soak(config, *component.get(), notifier, log_handler, report);
    soak.make_references();
    log << "recognition: " << config.recordings.size() << " recordings, references made\n" << std::flush;
    soak.soak(log);
  }
  if (const std::size_t stray = notifier.stray_finals(); stray != 0) {
    report.fail(std::to_string(stray) + " final results for tasks that had ended");
  }
  component.reset();
  if (notifier.references() != 0 || log_handler.references() != 0) {
    report.fail("the component did not release its callbacks");
  }
}

}  // namespace soak
