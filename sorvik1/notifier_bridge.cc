#include "sorvik1/notifier_bridge.h"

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

NotifierBridge::NotifierBridge(IRecognitionNotifier* callback_)
    : process_data(core::current_process_data()), callback(callback_) {}

NotifierBridge::~NotifierBridge() {
  callback.reset();
  process_data.reset();
}

void NotifierBridge::notify(int task_id, int, std::vector<sonaro_sdk::asr_result_t>& results) {
  if (results.empty()) return;
  try {
    CallbackContext context(process_data.get());
    for (const sonaro_sdk::asr_result_t& result : results) {
      try {
        const RecognitionResult record = make_recognition_result(result);
        callback->Notify(task_id, &record);
      } catch (const std::exception& e) {
        log_failure("notifier callback", e.what());
      } catch (...) {
        log_failure("notifier callback", "unknown exception");
      }
    }
  } catch (const std::exception& e) {
    log_failure("notifier callback", e.what());
  } catch (...) {
    log_failure("notifier callback", "unknown exception");
  }
}

SONARO_PROFILE_END
}  // namespace sorvik1
