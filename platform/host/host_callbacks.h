#pragma once
// The host's two callback objects. Both live on the host's stack for longer
// than the component that calls them; their reference counts only check
// that the component let them go.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>

#include "sorvik1/recognition_interfaces.h"

namespace platform_host {

template <class I>
class HostCallback : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IUnknown::iid) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    this->AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++count_; }
  std::uint32_t Release() override { return --count_; }
  std::uint32_t references() const { return count_; }

 private:
  std::atomic<std::uint32_t> count_{0};
};

// Writes each notification as one JSON line (pool threads notify
// concurrently: lines never interleave) and remembers which tasks got a
// final result.
class JsonLinesNotifier final : public HostCallback<sorvik1::IRecognitionNotifier> {
 public:
  explicit JsonLinesNotifier(std::ostream& out) : out_(out) {}

  void add_task(std::int32_t task, const std::string& file);
  // From now on the task's lines carry "pushed": `seconds` of its audio in.
  void set_pushed(std::int32_t task, double seconds);
  void Notify(std::int32_t task_id, const sorvik1::RecognitionResult* result) override;
  bool got_final(std::int32_t task) const;
  // Why result lines did not reach the output (the first failure), or empty.
  std::string output_failure() const;

 private:
  mutable std::mutex mutex_;
  std::ostream& out_;
  std::string output_failure_;
  std::map<std::int32_t, std::string> files_;
  std::map<std::int32_t, double> pushed_;
  std::set<std::int32_t> finished_;
};

}  // namespace platform_host
