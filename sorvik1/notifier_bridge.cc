#include "sorvik1/notifier_bridge.h"

#include <optional>

#include "platform/korvel/core_converter.h"
#include "platform/korvel/core_process.h"
#include "sorvik1/callback_context.h"
#include "sorvik1/component_failure.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

RecognitionResult make_recognition_result(const sonaro_sdk::asr_result_t& result) {
  const core::Converter& utf8 = core::Converter::utf8();
  RecognitionResult record;
  record.final = result.final != 0;
  record.hypotheses.reserve(result.hypotheses.size());
  for (const sonaro_sdk::asr_hypo_t& hypo : result.hypotheses) {
    RecognitionHypothesis& h = record.hypotheses.emplace_back();
    h.text = utf8.widen(hypo.text);
    h.score = hypo.score;
    h.start = hypo.start;
    h.end = hypo.end;
    h.words.reserve(hypo.words.size());
    for (const sonaro_sdk::asr_word_t& word : hypo.words) {
      RecognitionWord& w = h.words.emplace_back();
      w.text = utf8.widen(word.word);
      w.score = word.score;
      w.start = word.start;
      w.end = word.end;
    }
  }
  return record;
}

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
        const RecognitionResult record = make_recognition_result(result);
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
