/*
 * Writes the entries of a results store over the client's records, level by level:
 * make_asr_results sizes the lists, and the convert overloads fill hypotheses and their words in
 * place. Alternatives are the exception and are built anew for each entry. Since records are
 * reused, a field left unassigned here would keep its value from the result before.
 */
#include "sonaro/engine/make_asr_results.h"

#include "sonaro/core/copy_over.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN
namespace {

// Each record is written over the one `out` held before, so strings and
// lists keep their storage from one result to the next.
void convert(const sonaro::rec_word_t& w, asr_word_t& out) {
  sonaro::copy_over(out.word, w.word);
#if !SONARO_LEGACY
  sonaro::copy_over(out.text2, w.text2);
#endif
  out.start = w.start;
  out.end = w.end;
  out.score = w.score;
}

void convert(const sonaro::rec_hypo_t& h, asr_hypo_t& out) {
  sonaro::copy_over(out.text, h.text);
#if !SONARO_LEGACY
  sonaro::copy_over(out.text2, h.text2);
#endif
  out.words.resize(h.words.size());
  for (size_t i = 0; i < h.words.size(); ++i) convert(h.words[i], out.words[i]);
  out.start = h.start;
  out.end = h.end;
  out.score = h.score;
  out.num1 = h.num1;
  out.num3 = h.num3;
  out.num2 = h.num2;
}

// Returned by value, since the lists it goes into are emptied first and hold nothing to write
// over.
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
  // With 3 records held and 1 entry, the first is written over and the other two are dropped; an
  // empty store leaves `out` empty.
  out.resize(store.entries.size());
  for (size_t e = 0; e < store.entries.size(); ++e) {
    const sonaro::task_result_t& entry = store.entries[e];
    asr_result_t& r = out[e];
    r.task_id = task_id;
    r.final = entry.final;
    r.hypotheses.resize(entry.result.hypotheses.size());
    for (size_t i = 0; i < entry.result.hypotheses.size(); ++i) convert(entry.result.hypotheses[i], r.hypotheses[i]);
    // The loop below appends, so without this a reused record would pile up the alternatives of
    // earlier results.
    r.alternatives.clear();
    for (const auto& position : entry.result.alternatives) {
      auto& converted = r.alternatives.emplace_back();
      for (const auto& a : position) converted.push_back(convert(a));
    }
    sonaro::copy_over(r.text, entry.result.text);
  }
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
