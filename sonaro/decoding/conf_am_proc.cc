/*
 * Replaces a decoder's word and hypothesis scores by confidences taken from the network rows.
 * process() first makes the frame evidence ready, then brings the path at each hypothesis position
 * up to date and writes its word confidences, and sorts the hypotheses last. State goes by
 * incoming position, and revision stamps tell whether kept words still carry confidences written
 * earlier. The decoder's own scores are therefore stored before they are overwritten, and put back
 * when a later message goes unscored.
 */
#include "sonaro/decoding/conf_am_proc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/word_visits.h"
#include "sonaro/lm/lm_component_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool conf_am_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  prefix = std::move(key_prefix);
  forget_utterance();  // counted with the blank of before
  const std::vector<std::string> lms = split_string(names.lm_model, ",;");
  if (!lms.empty() && model->has_component("dec", lms.front())) {
    auto c = std::dynamic_pointer_cast<lm_component_base_t>(model->get_component("dec", lms.front(), "", nullptr));
    if (c && c->symbol_count() > 0) blank_id = c->blank_id();
  }
  return set_params(model->get_config(), {});
}

namespace {

// "rescor_alpha": the share of the rescoring, 0 .. 1.
constexpr numeric_setting_t kConfAmSettings[] = {real_setting("rescor_alpha", kUnitRange.low, kUnitRange.high)};

}  // namespace

numeric_settings_t conf_am_proc_t::numeric_settings() const { return kConfAmSettings; }

bool conf_am_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  out_score = config->get_arg_bool(prefix + "out_score", args, false);
  rescor_alpha = read_arg_float_setting(*config, kConfAmSettings, prefix + "rescor_alpha", args, 0.5f);
  return true;
}

std::string conf_am_proc_t::describe() { return "conf_am(:" + std::to_string(output_size()) + ")"; }

void conf_am_proc_t::forget_utterance() {
  evidence.clear();
  for (conf_path_t& p : paths) p.clear();
  for (scored_t& s : scored) s.stamp = 0;
}

namespace {

// Bits, not values: a score of -0 must not pass for 0.
bool same_score(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

void conf_am_proc_t::leave_unscored(rec_hypo_t& h, scored_t& last) {
  if (last.stamp != 0 && h.revision.previous == last.stamp) {
    // The kept words still hold confidences, and `changed` equal to `kept` means no difference
    // found yet. With 3 kept words of which the second is the first to differ, `changed` is 1 and
    // the revision then claims 1 kept word.
    const size_t kept = std::min({h.revision.kept, last.decoder_scores.size(), h.words.size()});
    size_t changed = kept;
    for (size_t k = 0; k < kept; ++k) {
      if (changed == kept && !same_score(h.words[k].score, last.decoder_scores[k])) changed = k;
      h.words[k].score = last.decoder_scores[k];
    }
    count_word_visits(kept);
    h.revision.kept = std::min(h.revision.kept, changed);
  }
  last.stamp = 0;
}

void conf_am_proc_t::score_hypothesis(rec_hypo_t& h, conf_path_t& path, scored_t& last, const decoder_trace_t& trace,
                                      bool single) {
  if (h.word_ends.empty() || h.word_ends.back().frame < 0) {
    leave_unscored(h, last);
    return;
  }
  path.update(trace, evidence, h.word_ends.back().frame, h.word_ends.back().token, blank_id);
  // Without a label frame the ratio below would divide by zero, so the decoder's scores stand.
  if (path.label_frames() == 0) {
    leave_unscored(h, last);
    return;
  }
  // Where this revises the hypothesis scored before, its kept words hold
  // the scores written then, and the decoder's are known.
  const bool revises_scored = single && last.stamp != 0 && h.revision.previous == last.stamp;
  // With 2 words kept out of 5, the first two decoder scores come from the store, since the words
  // themselves now hold confidences, and the last three are read from the words.
  const size_t decoder_kept = revises_scored ? std::min(h.revision.kept, last.decoder_scores.size()) : 0;
  last.decoder_scores.resize(decoder_kept);
  for (size_t k = decoder_kept; k < h.words.size(); ++k) last.decoder_scores.push_back(h.words[k].score);
  // Zero until the new scores are written, so the exception below cannot leave a stamp that
  // vouches for them.
  last.stamp = 0;
  // Usually every word's model is in use and the words are the hypothesis's.
  bool all_in_use = true;
  for (const auto& m : path.word_models()) all_in_use = all_in_use && trace.lm_indices.count(m.first) != 0;
  const std::vector<conf_path_word_t>& words = path.words();
  confidences.clear();
  if (!all_in_use) {
    for (const conf_path_word_t& w : words) {
      if (trace.lm_indices.count(w.lm_index) != 0) confidences.push_back(w.confidence);
    }
  }
  const size_t count = all_in_use ? words.size() : confidences.size();
  if (count != h.words.size()) {
    throw runtime_exception("conf_am_proc_t word_scores.size() != rec_words.size()");
  }
  const auto confidence = [&](size_t k) { return all_in_use ? words[k].confidence : confidences[k]; };
  // Words both the hypothesis and the path kept hold the scores written before.
  const size_t same = revises_scored && all_in_use ? std::min({h.revision.kept, path.kept_words(), count}) : 0;
  size_t changed = count;
  // With 4 words kept by the hypothesis, 3 by the path and 6 in all, words 3 to 5 are written; the
  // comparison needs the old score and so precedes the write.
  for (size_t k = same; k < count; ++k) {
    const float c = confidence(k);
    if (changed == count && !same_score(h.words[k].score, c)) changed = k;
    h.words[k].score = c;
  }
  count_word_visits(2 * (count - same));  // the decoder's scores kept, and these
  h.revision.kept = std::min(h.revision.kept, changed);
  last.stamp = h.revision.stamp;
  // With 45 hits in 50 label frames l is 0.9, which a lone hypothesis takes as its score; among
  // several, rescor_alpha 0.5 and a path_score of ln 0.5 make it 0.45 + 0.25 = 0.7.
  const float l = static_cast<float>(path.argmax_hits()) / static_cast<float>(path.label_frames());
  h.score = single ? l : (1.0f - rescor_alpha) * l + rescor_alpha * std::exp(h.path_score);
  if (log_t::instance().enabled(LOG_DEBUG)) {
    float mean = 0.0f;
    for (size_t k = 0; k < count; ++k) mean += confidence(k);
    if (count != 0) mean /= static_cast<float>(count);
    SONARO_LOG(LOG_DEBUG) << "File score/avg word score " << l << "/" << mean;
  }
}

std::shared_ptr<msg_t> conf_am_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto dm = std::dynamic_pointer_cast<decoder_msg_t>(msg);
  if (!dm) throw incorrect_use_exception("conf_am_proc_t msg cast fail. conf_am_proc_t need decoder msg.");
  auto& hypos = dm->result.hypotheses;
  const bool closes = (dm->flags & (MSG_FINAL | MSG_END)) != 0;
  // A message left unscored still has to undo confidences in words kept from a scored one, before
  // forget_utterance() zeroes the stamps that reveal them.
  if (!out_score || dm->trace.frames.empty() || hypos.empty() || hypos.front().text.empty()) {
    for (size_t k = 0; k < hypos.size() && k < scored.size(); ++k) leave_unscored(hypos[k], scored[k]);
    if (closes) forget_utterance();
    return msg;
  }
  // The furthest end among the hypotheses decides how many frames are needed: an end at frame 41
  // asks for 42, no end at all for 0.
  int last = -1;
  for (const rec_hypo_t& h : hypos) {
    if (!h.word_ends.empty()) last = std::max(last, h.word_ends.back().frame);
  }
  // Kept paths hold token indices into the earlier trace, which mean nothing in another one.
  if (!evidence.follow(dm->trace, last < 0 ? 0 : static_cast<size_t>(last) + 1)) {
    for (conf_path_t& p : paths) p.clear();
  }
  if (paths.size() < hypos.size()) paths.resize(hypos.size());
  if (scored.size() < hypos.size()) scored.resize(hypos.size());
  for (size_t k = 0; k < hypos.size(); ++k) {
    score_hypothesis(hypos[k], paths[k], scored[k], dm->trace, hypos.size() == 1);
  }
  // Sorted after scoring, since paths and stamps go by incoming position; stable, so equal scores
  // keep the decoder's order.
  std::stable_sort(hypos.begin(), hypos.end(), [](const rec_hypo_t& a, const rec_hypo_t& b) { return a.score > b.score; });
  if (closes) forget_utterance();
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
