/*
 * Recognises one recording from the model's own archive and turns the outcome into a status code.
 * The settings, the recording and its reference text are gathered first, and a missing piece
 * returns before the recogniser is given anything. The reference then travels with the task, and
 * the error counts are read back from the result, so no texts are compared here. The larger of two
 * rates decides between passed and above the limit.
 */
#include "sorvik0/core/self_test.h"

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/asr_task.h"
#include "sonaro/core/config_base.h"
#include "sonaro/core/log.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/task_results.h"
#include "sorvik0/core/archive_text.h"
#include "sorvik0/core/archive_wav.h"
#include "sonaro/core/profile.h"

namespace sorvik0 {
SONARO_PROFILE_BEGIN
namespace {

constexpr float kDefaultLimit = 15.0f;
constexpr int kDefaultRate = 16000;

// A rate of 100 % or more, or one over no reference words, counts as 100.
float capped_rate(int32_t errors, int32_t words) {
  // Keeps the division below from a zero divisor. In range, 3 errors over 20 words give 15.
  if (words <= 0) return 100.0f;
  const float rate = static_cast<float>(errors) * 100.0f / static_cast<float>(words);
  return rate < 100.0f ? rate : 100.0f;
}

// For "a.wav" this tries "a.wav.txt", then "a.txt". The last four characters are dropped whatever
// they are, and an empty first text counts as none.
std::string reference_for(const std::string& archive, const std::string& wav) {
  std::string text = read_archive_text(archive, wav + ".txt");
  if (text.empty() && wav.size() >= 4) text = read_archive_text(archive, wav.substr(0, wav.size() - 4) + ".txt");
  return text;
}

// The recogniser's part: add, run and collect one buffer task.
int32_t recognise(sonaro::asr_base_t& asr, std::shared_ptr<sonaro::asr_buf_task_t> task,
                  sonaro::task_results_t& results) {
  int id = 0;
  const int added = asr.add_task(std::move(task), &id);
  // Both returns here come before the cancel below, as no task was added that would need one.
  if (added == sonaro::ASR_NOT_BOUND) return SELF_TEST_NOT_BOUND;
  if (added != 0) return SELF_TEST_RECOGNITION_FAILED;
  int32_t status = SELF_TEST_PASSED;
  const int started = asr.start(id);
  // Start values 0, 1 and 4 go on to get_result. A failure only sets the status, so that control
  // still reaches the cancel.
  if (started != 0 && started != 1 && started != 4) {
    status = SELF_TEST_RECOGNITION_FAILED;
  } else if (asr.get_result(id, results) != 0) {
    status = SELF_TEST_RECOGNITION_FAILED;
  }
  // Cancelled even when it passed, unlike an ordinary task, which keeps its
  // result: a check must not hold a worker or leave results behind.
  asr.cancel(id);
  return status;
}

}  // namespace

int32_t run_self_test(sonaro::model_t& model, sonaro::asr_base_t& asr) {
  const std::shared_ptr<sonaro::config_base_t> config = model.get_config();
  config->print_help("pipeline");
  const std::string wav = config->get_string("sdk_test_wav", "");
  const float limit = sonaro::read_float_setting(*config, kSelfTestSettings, "sdk_test_wer", kDefaultLimit);
  if (wav.empty()) return SELF_TEST_NOT_CONFIGURED;

  const std::string archive = model.get_path();
  auto task = std::make_shared<sonaro::asr_buf_task_t>();
  wav_header_t header;
  if (!read_archive_wav(archive, wav, task->samples, header)) return SELF_TEST_UNREADABLE;
  // Refused rather than recognised at the wrong speed: a recording at
  // another rate would only fail the check with a meaningless error rate.
  const int rate = sonaro::read_int_setting(*config, kSelfTestSettings, "rate", kDefaultRate);
  if (header.sample_rate != rate) {
    SONARO_LOG(sonaro::LOG_ERROR) << "Self-test recording '" << wav << "' has " << header.sample_rate
                                  << " Hz, the model expects " << rate << " Hz";
    return SELF_TEST_UNREADABLE;
  }
  const std::string reference = reference_for(archive, wav);
  // Without a reference there is nothing to count errors against, so the recogniser is not
  // troubled.
  if (reference.empty()) return SELF_TEST_UNREADABLE;

  task->final = true;
  task->stream = false;
  task->reserved_text = reference;
  task->params = {"pipeline", "base", "base"};
  sonaro::task_results_t results;
  // SELF_TEST_PASSED is 0, so any other status returns here. The task pointer is given away by
  // this call and must not be used after it.
  if (const int32_t status = recognise(asr, std::move(task), results)) return status;
  if (results.entries.empty() || results.entries.back().result.hypotheses.empty()) {
    return SELF_TEST_RECOGNITION_FAILED;
  }

  const sonaro::rec_hypo_t& best = results.entries.back().result.hypotheses.front();
  const float wer = capped_rate(best.num3, best.num1);
  const float werc = capped_rate(best.num2, best.num1);
  SONARO_LOG(sonaro::LOG_INFO) << "file: " << wav << " WER/WERc: " << wer << "/" << werc;
  const auto& first = results.entries.front().result.hypotheses;
  // The check above covers only the last entry, so the first may still have no hypotheses.
  SONARO_LOG(sonaro::LOG_DEBUG) << "ASR text: " << (first.empty() ? std::string() : first.front().text);
  SONARO_LOG(sonaro::LOG_DEBUG) << "REF text: " << reference;
  // A rate equal to the limit passes. With a limit of 15 and 40 words, 4 and 7 errors give 10 and
  // 17.5, which is above it.
  return (wer > limit || werc > limit) ? SELF_TEST_ABOVE_LIMIT : SELF_TEST_PASSED;
}

SONARO_PROFILE_END
}  // namespace sorvik0
