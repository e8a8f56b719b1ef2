#include "sonaro/decoding/conf_am_proc.h"

#include <algorithm>
#include <cmath>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/split_string.h"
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
}

void conf_am_proc_t::score_hypothesis(rec_hypo_t& h, conf_path_t& path, const decoder_trace_t& trace, bool single) {
  if (h.word_ends.empty() || h.word_ends.back().frame < 0) return;
  path.update(trace, evidence, h.word_ends.back().frame, h.word_ends.back().token, blank_id);
  if (path.label_frames() == 0) return;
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
  float mean = 0.0f;
  for (size_t k = 0; k < count; ++k) {
    const float c = all_in_use ? words[k].confidence : confidences[k];
    h.words[k].score = c;
    mean += c;
  }
  if (count != 0) mean /= static_cast<float>(count);
  const float l = static_cast<float>(path.argmax_hits()) / static_cast<float>(path.label_frames());
  h.score = single ? l : (1.0f - rescor_alpha) * l + rescor_alpha * std::exp(h.path_score);
  SONARO_LOG(LOG_DEBUG) << "File score/avg word score " << l << "/" << mean;
}

std::shared_ptr<msg_t> conf_am_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto dm = std::dynamic_pointer_cast<decoder_msg_t>(msg);
  if (!dm) throw incorrect_use_exception("conf_am_proc_t msg cast fail. conf_am_proc_t need decoder msg.");
  auto& hypos = dm->result.hypotheses;
  const bool closes = (dm->flags & (MSG_FINAL | MSG_END)) != 0;
  if (!out_score || dm->trace.frames.empty() || hypos.empty() || hypos.front().text.empty()) {
    if (closes) forget_utterance();
    return msg;
  }
  int last = -1;
  for (const rec_hypo_t& h : hypos) {
    if (!h.word_ends.empty()) last = std::max(last, h.word_ends.back().frame);
  }
  if (!evidence.follow(dm->trace, last < 0 ? 0 : static_cast<size_t>(last) + 1)) {
    for (conf_path_t& p : paths) p.clear();
  }
  if (paths.size() < hypos.size()) paths.resize(hypos.size());
  for (size_t k = 0; k < hypos.size(); ++k) score_hypothesis(hypos[k], paths[k], dm->trace, hypos.size() == 1);
  std::stable_sort(hypos.begin(), hypos.end(), [](const rec_hypo_t& a, const rec_hypo_t& b) { return a.score > b.score; });
  if (closes) forget_utterance();
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
