#pragma once
// The platform's side of the callbacks, for the tests: they record what
// they receive (the records die with the call, so their contents are
// copied out) and the process context the call ran in.

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/korvel/core_process.h"
#include "sorvik1/recognition_interfaces.h"

namespace sorvik1_test {

// Reference counting of a platform object that the test owns on its stack.
template <class I>
class TestCallback : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IUnknown::iid) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++count; }
  std::uint32_t Release() override { return --count; }

  std::atomic<std::uint32_t> count{0};
};

// Where a callback ran: the context's module name and process data.
struct CallContext {
  bool has_process = false;
  std::string module_name;
  core::VORB_ProcessData* data = nullptr;
};

inline CallContext current_context() {
  CallContext c;
  if (core::VORB_Process* p = core::current_process()) {
    c.has_process = true;
    c.module_name = p->module() != nullptr ? p->module()->name : "";
    c.data = p->processData();
  }
  return c;
}

struct Unit {
  std::u16string text;
  bool inline_form = false;
  std::uint32_t score = 0, start = 0, end = 0;  // bits
};

struct Hypothesis {
  Unit text;
  std::vector<Unit> words;
};

struct Notification {
  std::int32_t task = 0;
  bool final = false;
  std::vector<Hypothesis> hypotheses;
  CallContext context;
};

template <class R>
Unit unit_of(const R& r) {
  return {std::u16string(r.text.view()), r.text.is_inline(), std::bit_cast<std::uint32_t>(r.score),
          std::bit_cast<std::uint32_t>(r.start), std::bit_cast<std::uint32_t>(r.end)};
}

class RecordingNotifier : public TestCallback<sorvik1::IRecognitionNotifier> {
 public:
  void Notify(std::int32_t task_id, const sorvik1::RecognitionResult* result) override {
    Notification n;
    n.task = task_id;
    n.final = result->final;
    for (const sorvik1::RecognitionHypothesis& h : result->hypotheses) {
      Hypothesis& copy = n.hypotheses.emplace_back();
      copy.text = unit_of(h);
      for (const sorvik1::RecognitionWord& w : h.words) copy.words.push_back(unit_of(w));
    }
    n.context = current_context();
    const Notification seen = on_record ? n : Notification{};
    {
      std::lock_guard lock(mutex);
      received.push_back(std::move(n));
    }
    if (fail_on) fail_on(received.size());
    if (on_record) on_record(seen);
  }

  std::mutex mutex;
  std::vector<Notification> received;
  // Called after recording the n-th call; may throw.
  std::function<void(std::size_t)> fail_on;
  // Called after recording a call, with what it recorded.
  std::function<void(const Notification&)> on_record;
};

struct LogLine {
  std::int32_t level = 0;
  std::string text;
  CallContext context;
};

class RecordingLogHandler : public TestCallback<sorvik1::IRecognitionLogHandler> {
 public:
  void Log(std::int32_t level, const std::string* text) override {
    LogLine line{level, *text, current_context()};
    {
      std::lock_guard lock(mutex);
      lines.push_back(line);
      if (throws) throw std::runtime_error("the platform's log is full");
    }
    if (on_line) on_line(line);
  }
  std::vector<LogLine> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
  bool saw(const std::string& part) {
    std::lock_guard lock(mutex);
    for (const LogLine& l : lines) {
      if (l.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::mutex mutex;
  std::vector<LogLine> lines;
  bool throws = false;
  // Called after recording a line, outside the handler's lock.
  std::function<void(const LogLine&)> on_line;
};

}  // namespace sorvik1_test
