#pragma once
// The host's log handler: writes each engine log line at or above a chosen
// level to a stream as "<LEVEL>: <text>" and drops the others.

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/host/host_callbacks.h"
#include "platform/host/log_level.h"

namespace platform_host {

// Pool threads log concurrently: lines never interleave.
class StreamLogHandler final : public HostCallback<sorvik1::IRecognitionLogHandler> {
 public:
  explicit StreamLogHandler(std::ostream& err, LogLevel shown = LogLevel::kDebug) : err_(err), shown_(shown) {}
  void Log(std::int32_t level, const std::string* text) override;
  // One line of the host's own, whatever the level: under the same lock, so
  // it never cuts an engine line.
  void host_line(const std::string& text);

 private:
  std::mutex mutex_;
  std::ostream& err_;
  LogLevel shown_;
};

}  // namespace platform_host
