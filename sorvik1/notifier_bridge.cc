#include "sorvik1/notifier_bridge.h"

#include "platform/korvel/core_converter.h"
#include "platform/korvel/core_process.h"
#include "sorvik1/callback_context.h"
#include "sorvik1/component_failure.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN
namespace {

// The notifications this thread is making, innermost first. The platform may
// release the component from inside Notify, which destroys the bridge while
// its notify is still on this thread's stack: the destructor marks the
// frames, and notify then ends without touching the bridge again.
struct NotifyFrame {
  const NotifierBridge* bridge;
  NotifyFrame* outer;
};
thread_local NotifyFrame* innermost_notify = nullptr;

}  // namespace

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
  for (NotifyFrame* f = innermost_notify; f; f = f->outer) {
    if (f->bridge == this) f->bridge = nullptr;
  }
  callback.reset();
  process_data.reset();
}

void NotifierBridge::notify(int task_id, int, std::vector<sonaro_sdk::asr_result_t>& results) {
  if (results.empty()) return;
  struct Mark {
    explicit Mark(const NotifierBridge* bridge) : frame{bridge, innermost_notify} { innermost_notify = &frame; }
    ~Mark() { innermost_notify = frame.outer; }
    NotifyFrame frame;
  } mark(this);
  try {
    CallbackContext context(process_data.get());
    for (const sonaro_sdk::asr_result_t& result : results) {
      if (mark.frame.bridge == nullptr) break;  // released from inside Notify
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
