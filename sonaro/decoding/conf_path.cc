/*
 * Walks a hypothesis back through the trace's token links and turns its frames into word
 * confidences. update() stops where the new walk meets the kept path, then runs forward again: it
 * extends the running label and hit counts, drops words ending in the replaced stretch and counts
 * the new ones. count_word() gathers a word's statistics in stats_, which conf_word_confidence()
 * then reduces to one number.
 */
#include "sonaro/decoding/conf_path.h"

#include "sonaro/core/eigen_checked_resize.h"
#include <algorithm>
#include <cmath>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

float conf_word_confidence(const word_conf_stats_t& w, int blank_id) {
  float a_sum = 0.0f, b_sum = 0.0f, c_sum = 0.0f;
  for (size_t j = 0; j < w.label_counts.size(); ++j) {
    if (static_cast<int>(j) == blank_id) continue;
    a_sum += w.posterior_sums[j];
    b_sum += w.argmax_counts[j];
    c_sum += w.label_counts[j];
  }
  // At least 1, so an empty sum causes no division by zero and a small one is not stretched: a
  // posterior mass of 0.4 stays 0.4.
  const float A = std::max(a_sum, 1.0f), B = std::max(b_sum, 1.0f), C = std::max(c_sum, 1.0f);
  float f = 0.0f, g = 0.0f;
  for (size_t j = 0; j < w.label_counts.size(); ++j) {
    // Mass on symbols the word does not label counts through A and B alone. Label counts 2 and 2
    // with arg-max counts 2 and 1, plus 1 elsewhere, give g = 0 + |0.25 - 0.5| = 0.25, so a
    // confidence of at least 0.75.
    if (static_cast<int>(j) == blank_id || w.label_counts[j] == 0.0f) continue;
    f += std::fabs(w.posterior_sums[j] / A - w.label_counts[j] / C);
    g += std::fabs(w.argmax_counts[j] / B - w.label_counts[j] / C);
  }
  f = std::isnan(f) ? 1.0f : std::clamp(f, 0.0f, 1.0f);
  g = std::isnan(g) ? 1.0f : std::clamp(g, 0.0f, 1.0f);
  return 1.0f - std::min(f, g);
}

void conf_path_t::clear() {
  lo_ = 0;
  end_ = -1;
  words_.clear();
  kept_words_ = 0;
  models_.clear();
}

void conf_path_t::add_word(const conf_path_word_t& w) {
  words_.push_back(w);
  for (auto& m : models_) {
    if (m.first == w.lm_index) {
      ++m.second;
      return;
    }
  }
  models_.emplace_back(w.lm_index, 1);
}

void conf_path_t::drop_last_word() {
  const int32_t lm = words_.back().lm_index;
  words_.pop_back();
  const auto m = std::find_if(models_.begin(), models_.end(), [&](const auto& e) { return e.first == lm; });
  // The entry exists, as words go in through add_word(); erasing it at 0 keeps word_models() to
  // models that still have words.
  if (--m->second == 0) models_.erase(m);
}

void conf_path_t::update(const decoder_trace_t& trace, const conf_frame_evidence_t& evidence, int end, int token,
                         int blank_id) {
  const auto& frames = trace.frames;
  if (end < 0 || static_cast<size_t>(end) >= frames.size()) {
    clear();
    return;
  }
  const auto need = static_cast<size_t>(end) + 1;
  if (tokens_.size() < need) {
    tokens_.resize(need);
    labels_.resize(need);
    hits_.resize(need);
    started_.resize(need);
  }
  // Below a frame where both paths hold the same token they are one path.
  int met = -1, low = end + 1;
  for (int i = end, t = token; i >= 0; --i) {
    if (static_cast<size_t>(i) >= frames.size()) break;
    const auto& recs = frames[static_cast<size_t>(i)]->tokens;
    // A negative link or one outside the frame's tokens ends the path; `low` stays at the last
    // frame with a valid token.
    if (t < 0 || static_cast<size_t>(t) >= recs.size()) break;
    // Settled frames were renumbered: the indices remembered there may not
    // be the path's any more.
    const bool comparable = i >= lo_ && i <= end_ && static_cast<size_t>(i) >= trace.settled_frames;
    if (comparable && tokens_[static_cast<size_t>(i)] == t) {
      met = i;
      break;
    }
    tokens_[static_cast<size_t>(i)] = t;
    low = i;
    t = recs[static_cast<size_t>(t)].back;
  }
  if (met < 0) {
    // Nothing shared: not even the words below where this path begins.
    lo_ = low;
    words_.clear();
    models_.clear();
  }
  end_ = end;
  // With the kept path met at frame 50 and the new end at 60, frames 51 to 60 are counted anew. If
  // even the end token is invalid, `low` is end + 1, the loops below do nothing and counted() is
  // false.
  const int first = met < 0 ? low : met + 1;
  auto record = [&](int i) -> const frame_token_t& {
    return frames[static_cast<size_t>(i)]->tokens[static_cast<size_t>(tokens_[static_cast<size_t>(i)])];
  };
  for (int i = first; i <= end; ++i) {
    const auto at = static_cast<size_t>(i);
    const frame_token_t& r = record(i);
    const bool in_row = r.symbol >= 0 && static_cast<size_t>(r.symbol) < frames[at]->scores.size();
    const bool label = in_row && r.symbol != blank_id;
    const bool hit = label && evidence.argmax(trace, at) == r.symbol;
    // At lo_ the entry before belongs to no frame of this path, or does not exist, so the counts
    // begin at zero there.
    const bool after = i > lo_;
    labels_[at] = (after ? labels_[at - 1] : 0) + (label ? 1 : 0);
    hits_[at] = (after ? hits_[at - 1] : 0) + (hit ? 1 : 0);
    started_[at] = r.word > 0 ? i : (after ? started_[at - 1] : -1);
  }
  while (!words_.empty() && words_.back().frame >= first) drop_last_word();
  kept_words_ = words_.size();
  // May lie below `first`: with the last kept word ending at 30 and the paths met at 40, a word
  // ending at 55 is counted whole, from 31.
  int from = words_.empty() ? lo_ : words_.back().frame + 1;
  for (int i = first; i <= end; ++i) {
    const frame_token_t& r = record(i);
    // `from` stays put here, so these frames go to the next word with an id above 2.
    if (r.word <= 2) continue;
    count_word(trace, evidence, from, i);
    add_word({i, r.lm_index, conf_word_confidence(stats_, blank_id)});
    from = i + 1;
  }
}

void conf_path_t::count_word(const decoder_trace_t& trace, const conf_frame_evidence_t& evidence, int from, int to) {
  const size_t width = evidence.width();
  stats_.posterior_sums.assign(width, 0.0f);
  stats_.argmax_counts.assign(width, 0.0f);
  stats_.label_counts.assign(width, 0.0f);
  Eigen::Map<Eigen::ArrayXf> sums(stats_.posterior_sums.data(), static_cast<Eigen::Index>(width));
  // Backwards from the word's end, so that the float sums round as they always have.
  for (int i = to; i >= from; --i) {
    const auto at = static_cast<size_t>(i);
    const frame_token_t& r = trace.frames[at]->tokens[static_cast<size_t>(tokens_[at])];
    if (r.symbol < 0 || static_cast<size_t>(r.symbol) >= trace.frames[at]->scores.size()) continue;
    // Neighbouring path frames share rows: a word on frames 10 to 12, all with a symbol in their
    // row, adds rows 9, 10, 10, 11, 11 and 12. Frame 0 has no row before it.
    for (size_t k = i > 0 ? at - 1 : at; k <= at; ++k) {
      sums += Eigen::Map<const Eigen::ArrayXf>(evidence.posteriors(trace, k), static_cast<Eigen::Index>(width));
      const auto m = static_cast<size_t>(evidence.argmax(trace, k));
      if (m < width) stats_.argmax_counts[m] += 1.0f;
    }
    if (static_cast<size_t>(r.symbol) < width) stats_.label_counts[static_cast<size_t>(r.symbol)] += 1.0f;
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
