#include "sorvik1/notifier_bridge.h"

#include <optional>

#include "platform/korvel/core_process.h"
#include "sorvik1/callback_context.h"
#include "sorvik1/component_failure.h"
#include "sorvik1/recognition_record_builder.h"
#include "sonaro/core/thread_lent.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

NotifierBridge::Platform::Platform(IRecognitionNotifier* notifier)
    : process_data(core::current_process_data()), callback(notifier) {}

NotifierBridge::NotifierBridge(IRecognitionNotifier* callback)
    : platform_(std::make_shared<PlatformCallout>(std::make_shared<Platform>(callback))) {}

NotifierBridge::~NotifierBridge() { let_go(); }

void NotifierBridge::let_go() { platform_->let_go(); }

void NotifierBridge::notify(int task_id, int, std::vector<sonaro_sdk::asr_result_t>& results) {
  if (results.empty()) return;
  // The platform may release the component, and with it this bridge, from
  // inside Notify: from here on only this reference is used.
  const std::shared_ptr<PlatformCallout> platform = platform_;
  try {
    std::optional<CallbackContext> context;
    for (const sonaro_sdk::asr_result_t& result : results) {
      bool reached = true;
      try {
        // This thread's previous records lend their texts.
        sonaro::thread_lent_t<RecognitionRecordBuilder> lent;
        const RecognitionResult& record = lent.get().build(result);
        reached = platform->call([&](Platform& p) {
          if (!context) context.emplace(p.process_data.get());
          p.callback->Notify(task_id, &record);
        });
      } catch (const std::exception& e) {
        log_failure("notifier callback", e.what());
      } catch (...) {
        log_failure("notifier callback", "unknown exception");
      }
      if (!reached) break;  // let go of, possibly from inside Notify
    }
  } catch (const std::exception& e) {
    log_failure("notifier callback", e.what());
  } catch (...) {
    log_failure("notifier callback", "unknown exception");
  }
}

SONARO_PROFILE_END
}  // namespace sorvik1
