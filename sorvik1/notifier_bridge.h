#pragma once
// Carries the engine's results to the platform's notifier: each result
// record becomes one RecognitionResult (texts widened to UTF-16) and one
// Notify call with the task identifier, inside a temporary process context.
// The engine's status code is not passed on. Lives until the engine lets go
// of the recogniser that initialize built; the component lets go of the
// platform's side sooner (let_go) when it is released inside one of its own
// calls. Either may happen inside Notify: the platform's notifier is then
// released before that Release returns, and the notify in progress makes no
// further call.

#include <memory>
#include <vector>

#include "platform/com/atl_com_ptr.h"
#include "platform/korvel/core_process_data.h"
#include "sonaro/core/callout.h"
#include "sonaro/engine/client_notifier.h"
#include "sorvik1/recognition_interfaces.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

class NotifierBridge final : public sonaro_sdk::client_notifier_t {
 public:
  // Takes a reference to `callback` (not null) and to the calling thread's
  // process data (when there is one).
  explicit NotifierBridge(IRecognitionNotifier* callback);
  ~NotifierBridge() override;

  // Never throws: a failing conversion or Notify is logged and the next
  // record still goes out.
  void notify(int task_id, int code, std::vector<sonaro_sdk::asr_result_t>& results) override;

  // Releases both references before it returns, once the Notify calls on
  // other threads have ended; later notifications reach nobody.
  void let_go();

 private:
  // The callback is released before the process data (reverse order).
  struct Platform {
    explicit Platform(IRecognitionNotifier* notifier);
    core::ProcessDataRef process_data;
    atl::CComPtr<IRecognitionNotifier> callback;
  };
  using PlatformCallout = sonaro::callout_t<Platform>;

  // Shared with the notifications in progress, which may outlive the bridge.
  std::shared_ptr<PlatformCallout> platform_;
};

SONARO_PROFILE_END
}  // namespace sorvik1
