#pragma once
// Carries engine log lines to the platform's log handler, each call inside
// a temporary process context. Lines logged on several threads at once reach
// the handler at once: the engine's log holds no lock across the call, so a
// Release made inside Log cannot deadlock with the threads it joins. Lives
// until the next set_log_handler, which may come from inside Log.

#include <string>

#include "platform/com/atl_com_ptr.h"
#include "platform/korvel/core_process_data.h"
#include "sonaro/engine/client_log_handler.h"
#include "sorvik1/recognition_interfaces.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

class LogHandlerBridge final : public sonaro_sdk::client_log_handler_t {
 public:
  // Takes a reference to `callback` (not null) and to the calling thread's
  // process data (when there is one).
  explicit LogHandlerBridge(IRecognitionLogHandler* callback);
  ~LogHandlerBridge() override;

  // Never throws. A failing Log is reported on standard error: the engine
  // log would only hand the report back to the same handler.
  void log(int level, std::string text) override;

  core::ProcessDataRef process_data;
  atl::CComPtr<IRecognitionLogHandler> callback;
};

SONARO_PROFILE_END
}  // namespace sorvik1
