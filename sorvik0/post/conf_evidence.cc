/*
 * Gathers per-word and per-frame network evidence along one hypothesis's path and lays it out as
 * input rows for two networks. The walk goes backwards in time, so a word end opens a new word
 * entry and the earlier frames add to it until the next word end is met. Words are turned into
 * time order at the end, while frames stay latest first. The row builders need evidence from a
 * finished collect, and the utterance rows change its scores in place.
 */
#include "sorvik0/post/conf_evidence.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

size_t trace_width(const decoder_trace_t& trace) {
  for (const auto& f : trace.frames)
    if (f && !f->scores.empty()) return f->scores.size();
  return 0;
}

const std::vector<float>* record_scores(const decoder_trace_t& trace, int position) {
  const auto& f = trace.frames[static_cast<size_t>(position)];
  return f ? &f->scores : nullptr;
}

void count_record(word_conf_stats_t& w, const std::vector<float>& row, size_t width) {
  if (row.empty()) return;
  // A record may be wider than the trace width, so the sums stop at the common part. The largest
  // score is still sought over the whole record, and one beyond the width is not counted.
  const size_t n = std::min(width, row.size());
  for (size_t j = 0; j < n; ++j) w.posterior_sums[j] += std::exp(row[j]);
  const size_t m = static_cast<size_t>(std::max_element(row.begin(), row.end()) - row.begin());
  if (m < width) w.argmax_counts[m] += 1.0f;
}

void count_token(conf_evidence_t& e, const decoder_trace_t& trace, int p, const frame_token_t& t) {
  const size_t width = e.width;
  // The walk runs backwards, so this token is the word's last one, and words.back() stays the word
  // being filled until an earlier word end opens the next.
  if (t.word > 2) {
    word_conf_stats_t w;
    w.word = t.word;
    w.lm_index = t.lm_index;
    w.posterior_sums.assign(width, 0.0f);
    w.argmax_counts.assign(width, 0.0f);
    w.label_counts.assign(width, 0.0f);
    e.words.push_back(std::move(w));
  }
  if (t.symbol >= 0 && !e.words.empty()) {
    word_conf_stats_t& w = e.words.back();
    // Each token counts its own record and the one before it: at p = 5 records 4 and 5, at p = 0
    // only record 0. A record between two tokens of one word thus counts twice, whereas the label
    // count below rises once per token.
    for (int k = std::max(p - 1, 0); k <= p; ++k)
      if (const auto* row = record_scores(trace, k)) count_record(w, *row, width);
    if (static_cast<size_t>(t.symbol) < width) w.label_counts[static_cast<size_t>(t.symbol)] += 1.0f;
  }
  if (t.symbol > 0) {
    const auto* row = record_scores(trace, p);
    e.frames.push_back({p, t.symbol, row ? *row : std::vector<float>{}});
  }
}

}  // namespace

void collect_conf_evidence(const decoder_trace_t& trace, const std::vector<path_word_t>& path, conf_evidence_t& e) {
  e.frames.clear();
  e.words.clear();
  e.width = trace_width(trace);
  if (path.empty() || e.width == 0) return;
  int token = path.back().token;
  const int last = std::min(path.back().frame, static_cast<int>(trace.frames.size()) - 1);
  // A path ending beyond the trace gives no evidence at all, though the width stays set.
  if (last != path.back().frame) return;
  for (int p = last; p >= 0; --p) {
    const auto& f = trace.frames[static_cast<size_t>(p)];
    if (!f || token < 0 || static_cast<size_t>(token) >= f->tokens.size()) break;
    const frame_token_t& t = f->tokens[static_cast<size_t>(token)];
    count_token(e, trace, p, t);
    token = t.back;
  }
  // Dropping a word leaves its frames in place. Only the words are reversed next, so
  // conf_utterance_rows builds its rows from the last frame to the first.
  std::erase_if(e.words, [&](const word_conf_stats_t& w) { return trace.lm_indices.count(w.lm_index) == 0; });
  std::reverse(e.words.begin(), e.words.end());
}

void conf_word_rows(const conf_evidence_t& e, std::vector<std::vector<float>>& rows) {
  rows.resize(e.words.size());
  for (size_t i = 0; i < e.words.size(); ++i) {
    const word_conf_stats_t& w = e.words[i];
    std::vector<float>& row = rows[i];
    row.clear();
    row.insert(row.end(), w.posterior_sums.begin(), w.posterior_sums.end());
    row.insert(row.end(), w.argmax_counts.begin(), w.argmax_counts.end());
    row.insert(row.end(), w.label_counts.begin(), w.label_counts.end());
  }
}

void conf_kept_symbols(const std::vector<float>& probabilities, std::vector<int32_t>& kept) {
  kept.resize(probabilities.size());
  std::iota(kept.begin(), kept.end(), 0);
  // A NaN ranks last, so the order stays strict.
  const auto rank = [&](int32_t i) {
    const float p = probabilities[static_cast<size_t>(i)];
    return std::isnan(p) ? -1.0f : p;
  };
  std::stable_sort(kept.begin(), kept.end(), [&](int32_t a, int32_t b) { return rank(a) > rank(b); });
  float sum = 0.0f;
  for (size_t i = 0; i < kept.size(); ++i) {
    const float p = probabilities[static_cast<size_t>(kept[i])];
    sum += p;
    // {0.7, 0.29, 0.01} reaches 0.99 at the second symbol and keeps two. {0.5, 0.3, 0.1} meets
    // neither limit, so all three stay.
    if (sum > 0.98f || p < 0.0001f) {
      kept.resize(i + 1);
      return;
    }
  }
}

void conf_utterance_rows(conf_evidence_t& e, std::vector<std::vector<float>>& rows) {
  const size_t n = e.width;
  rows.resize(e.frames.size());
  std::vector<int32_t> kept;
  for (size_t i = 0; i < e.frames.size(); ++i) {
    frame_posterior_t& f = e.frames[i];
    // The log scores are overwritten by probabilities, so this may run only once per collect; a
    // second run would exponentiate them again.
    for (float& s : f.scores) s = std::exp(s);
    std::vector<float>& row = rows[i];
    row.assign(4 * n, 0.0f);
    conf_kept_symbols(f.scores, kept);
    for (int32_t j : kept) {
      if (static_cast<size_t>(j) >= n) continue;
      row[static_cast<size_t>(j)] = f.scores[static_cast<size_t>(j)];
      row[3 * n + static_cast<size_t>(j)] = f.scores[static_cast<size_t>(j)];
    }
    if (f.label < 0 || static_cast<size_t>(f.label) >= n) continue;
    const size_t l = static_cast<size_t>(f.label);
    row[n + l] = 1.0f;
    // Block 2 reads the value block 0 received, so a label outside the kept symbols gives 0 here
    // and 1 in block 3. With n = 3, label 1 and a kept probability of 0.85, row[4] is 1, row[7] is
    // 0.85 and row[10] is 0.15.
    row[2 * n + l] = row[l];
    row[3 * n + l] = std::fabs(1.0f - row[l]);
  }
}

float conf_expected_class(const std::vector<float>& log_probabilities) {
  float sum = 0.0f;
  // Probabilities {0.2, 0.3, 0.5} give 0 + 0.3 + 1.0 = 1.3 and a result of 0.13; an empty row
  // gives 0.
  for (size_t j = 0; j < log_probabilities.size(); ++j) sum += static_cast<float>(j) * std::exp(log_probabilities[j]);
  return 0.1f * sum;
}

SONARO_PROFILE_END
}  // namespace sonaro
