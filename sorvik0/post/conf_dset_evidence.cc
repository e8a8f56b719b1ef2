/*
 * Walks a decoder trace from its best token back through the tokens' back indices and sums up what
 * the network said along that path. Nothing is counted until the walk meets a word end; from there
 * each record adds to the per-output totals, and non-blank symbols also leave a frame entry. Each
 * collect starts from empty evidence.
 */
#include "sorvik0/post/conf_dset_evidence.h"

#include <algorithm>
#include <cmath>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {
void grow(std::vector<float>& v, std::size_t n) {
  if (v.size() < n) v.resize(n, 0.0f);
}
}  // namespace

void dset_evidence_t::collect(const decoder_trace_t& trace) {
  *this = dset_evidence_t{};
  if (trace.last_frame < 0 || trace.best_token < 0) return;
  if (static_cast<std::size_t>(trace.last_frame) >= trace.frames.size()) return;
  int token = trace.best_token;
  for (int position = trace.last_frame; position >= 0; --position) {
    const frame_data_t* record = trace.frames[static_cast<std::size_t>(position)].get();
    if (!record || token < 0 || static_cast<std::size_t>(token) >= record->tokens.size()) return;
    const frame_token_t& t = record->tokens[static_cast<std::size_t>(token)];
    // Only the first word met, the last in time, is kept. Its own record is counted, the records
    // after it are not.
    if (!has_word && t.word >= 1) {
      has_word = true;
      word = t.word;
    }
    if (has_word) count(*record, position, t);
    token = t.back;
  }
}

void dset_evidence_t::count(const frame_data_t& record, int32_t position, const frame_token_t& token) {
  const std::vector<float>& scores = record.scores;
  for (std::vector<float>* v : {&posterior_sums, &argmax_counts, &label_counts}) grow(*v, scores.size());
  for (std::size_t j = 0; j < scores.size(); ++j) posterior_sums[j] += std::exp(scores[j]);
  // A record without scores (a word-end step) has no largest one.
  if (!scores.empty()) {
    argmax_counts[static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin())] += 1.0f;
  }
  if (token.symbol >= 0) {
    const auto s = static_cast<std::size_t>(token.symbol);
    // A symbol can lie beyond the record's scores, so all three vectors grow together and keep one
    // length.
    for (std::vector<float>* v : {&posterior_sums, &argmax_counts, &label_counts}) grow(*v, s + 1);
    label_counts[s] += 1.0f;
  }
  // Symbol 0 counts in label_counts above but leaves no frame entry.
  if (token.symbol > 0) frames.push_back({position, token.symbol, scores});
}

SONARO_PROFILE_END
}  // namespace sonaro
