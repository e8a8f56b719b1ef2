#include "sonaro/engine/make_asr_results.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN
namespace {

#if SONARO_LEGACY
asr_word_t convert(const sonaro::rec_word_t& w) { return {w.word, w.start, w.end, w.score}; }
#else
asr_word_t convert(const sonaro::rec_word_t& w) { return {w.word, w.text2, w.start, w.end, w.score}; }
#endif

asr_hypo_t convert(const sonaro::rec_hypo_t& h) {
  asr_hypo_t out;
  out.text = h.text;
#if !SONARO_LEGACY
  out.text2 = h.text2;
#endif
  out.words.reserve(h.words.size());
  for (const auto& w : h.words) out.words.push_back(convert(w));
  out.start = h.start;
  out.end = h.end;
  out.score = h.score;
  out.num1 = h.num1;
  out.num3 = h.num3;
  out.num2 = h.num2;
  return out;
}

asr_alternative_t convert(const sonaro::rec_alternative_t& a) {
  asr_alternative_t out;
  out.text = a.text;
  out.value_1 = a.score;
  out.value_3 = a.start_frame;
  out.value_4 = a.end_frame;
  out.flag = a.best_path;
  out.value_5 = a.score2;
  out.value_6 = a.path_score;
  return out;
}

}  // namespace

void make_asr_results(const sonaro::task_results_t& store, int task_id, std::vector<asr_result_t>& out) {
  out.clear();
  out.reserve(store.entries.size());
  for (const auto& entry : store.entries) {
    asr_result_t r;
    r.task_id = task_id;
    r.final = entry.final;
    for (const auto& h : entry.result.hypotheses) r.hypotheses.push_back(convert(h));
    for (const auto& position : entry.result.alternatives) {
      auto& converted = r.alternatives.emplace_back();
      for (const auto& a : position) converted.push_back(convert(a));
    }
    r.text = entry.result.text;
    out.push_back(std::move(r));
  }
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
