#include "sonaro/decoding/conf_am_proc.h"

#include <algorithm>
#include <cmath>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/lm_component_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

size_t first_max(const std::vector<float>& row) {
  return static_cast<size_t>(std::max_element(row.begin(), row.end()) - row.begin());
}

}  // namespace

bool conf_am_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  prefix = std::move(key_prefix);
  const std::vector<std::string> lms = split_string(names.lm_model, ",;");
  if (!lms.empty() && model->has_component("dec", lms.front())) {
    auto c = std::dynamic_pointer_cast<lm_component_base_t>(model->get_component("dec", lms.front(), "", nullptr));
    if (c && c->symbol_count() > 0) blank_id = c->blank_id();
  }
  return set_params(model->get_config(), {});
}

bool conf_am_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  out_score = config->get_arg_bool(prefix + "out_score", args, false);
  rescor_alpha = config->get_arg_float(prefix + "rescor_alpha", args, 0.5f);
  return true;
}

std::string conf_am_proc_t::describe() { return "conf_am(:" + std::to_string(output_size()) + ")"; }

void conf_am_proc_t::accumulate(conf_accum_t& acc, const decoder_trace_t& trace, int i, const frame_token_t& r) const {
  const int frames = static_cast<int>(trace.frames.size());
  if (i >= frames) return;
  const size_t width = trace.frames.front()->scores.size();
  if (r.word > 2) {
    if (acc.used == acc.words.size()) acc.words.emplace_back();
    word_conf_stats_t& w = acc.words[acc.used++];
    w.word = r.word;
    w.lm_index = r.lm_index;
    w.posterior_sums.assign(width, 0.0f);
    w.argmax_counts.assign(width, 0.0f);
    w.label_counts.assign(width, 0.0f);
  }
  const auto& row_i = trace.frames[static_cast<size_t>(i)]->scores;
  const bool in_row = r.symbol >= 0 && static_cast<size_t>(r.symbol) < row_i.size();
  if (in_row && acc.used != 0) {
    word_conf_stats_t& w = acc.words[acc.used - 1];
    for (int k = std::max(i - 1, 0); k < std::min(frames, i + 1); ++k) {
      const auto& row = trace.frames[static_cast<size_t>(k)]->scores;
      double sum = 0.0;
      for (float v : row) sum += static_cast<double>(std::exp(v));
      const double o = sum > 0.0 ? std::log(sum) : 0.0;
      const size_t n = std::min(width, row.size());
      for (size_t j = 0; j < n; ++j) w.posterior_sums[j] += static_cast<float>(std::exp(static_cast<double>(row[j]) - o));
      const size_t m = first_max(row);
      if (m < width) w.argmax_counts[m] += 1.0f;
    }
    if (static_cast<size_t>(r.symbol) < width) w.label_counts[static_cast<size_t>(r.symbol)] += 1.0f;
  }
  if (in_row && r.symbol != blank_id) {
    ++acc.label_frames;
    if (first_max(row_i) == static_cast<size_t>(r.symbol)) ++acc.argmax_hits;
  }
}

void conf_am_proc_t::score_hypothesis(rec_hypo_t& h, const decoder_trace_t& trace, bool single) {
  if (h.word_ends.empty() || h.word_ends.back().frame < 0) return;
  conf_accum_t& acc = scratch;
  acc.used = 0;
  acc.label_frames = 0;
  acc.argmax_hits = 0;
  int t = h.word_ends.back().token;
  bool started = false;
  for (int i = h.word_ends.back().frame; i >= 0; --i) {
    if (static_cast<size_t>(i) >= trace.frames.size()) break;
    const auto& recs = trace.frames[static_cast<size_t>(i)]->tokens;
    if (t < 0 || static_cast<size_t>(t) >= recs.size()) break;
    const frame_token_t& r = recs[static_cast<size_t>(t)];
    started |= r.word > 0;
    if (started) accumulate(acc, trace, i, r);
    t = r.back;
  }
  // Swapped, not moved, so every record keeps its storage for the next one.
  size_t kept = 0;
  for (size_t k = 0; k < acc.used; ++k) {
    if (trace.lm_indices.count(acc.words[k].lm_index) != 0) std::swap(acc.words[kept++], acc.words[k]);
  }
  acc.used = kept;
  if (acc.label_frames == 0) return;
  const auto words = acc.words.begin();
  std::reverse(words, words + static_cast<std::ptrdiff_t>(acc.used));
  std::vector<float>& confidences = acc.confidences;
  confidences.clear();
  for (auto w = words; w != words + static_cast<std::ptrdiff_t>(acc.used); ++w) {
    float a_sum = 0.0f, b_sum = 0.0f, c_sum = 0.0f;
    for (size_t j = 0; j < w->label_counts.size(); ++j) {
      if (static_cast<int>(j) == blank_id) continue;
      a_sum += w->posterior_sums[j];
      b_sum += w->argmax_counts[j];
      c_sum += w->label_counts[j];
    }
    const float A = std::max(a_sum, 1.0f), B = std::max(b_sum, 1.0f), C = std::max(c_sum, 1.0f);
    float f = 0.0f, g = 0.0f;
    for (size_t j = 0; j < w->label_counts.size(); ++j) {
      if (static_cast<int>(j) == blank_id || w->label_counts[j] == 0.0f) continue;
      f += std::fabs(w->posterior_sums[j] / A - w->label_counts[j] / C);
      g += std::fabs(w->argmax_counts[j] / B - w->label_counts[j] / C);
    }
    f = std::isnan(f) ? 1.0f : std::clamp(f, 0.0f, 1.0f);
    g = std::isnan(g) ? 1.0f : std::clamp(g, 0.0f, 1.0f);
    confidences.push_back(1.0f - std::min(f, g));
  }
  if (confidences.size() != h.words.size()) {
    throw runtime_exception("conf_am_proc_t word_scores.size() != rec_words.size()");
  }
  float mean = 0.0f;
  for (size_t k = 0; k < confidences.size(); ++k) {
    h.words[k].score = confidences[k];
    mean += confidences[k];
  }
  if (!confidences.empty()) mean /= static_cast<float>(confidences.size());
  const float l = static_cast<float>(acc.argmax_hits) / static_cast<float>(acc.label_frames);
  h.score = single ? l : (1.0f - rescor_alpha) * l + rescor_alpha * std::exp(h.path_score);
  SONARO_LOG(LOG_DEBUG) << "File score/avg word score " << l << "/" << mean;
}

std::shared_ptr<msg_t> conf_am_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto dm = std::dynamic_pointer_cast<decoder_msg_t>(msg);
  if (!dm) throw incorrect_use_exception("conf_am_proc_t msg cast fail. conf_am_proc_t need decoder msg.");
  auto& hypos = dm->result.hypotheses;
  if (!out_score || dm->trace.frames.empty() || hypos.empty() || hypos.front().text.empty()) return msg;
  for (rec_hypo_t& h : hypos) score_hypothesis(h, dm->trace, hypos.size() == 1);
  std::stable_sort(hypos.begin(), hypos.end(), [](const rec_hypo_t& a, const rec_hypo_t& b) { return a.score > b.score; });
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
