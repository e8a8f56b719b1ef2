/*
 * Rescores a decoder's hypotheses with two networks, one rating the words and one the whole
 * utterance, and sorts the hypotheses by the new score. The networks are model components named
 * after a language model and a configured network name, and the loading, checking, copying and
 * removing methods build the same names. The order is init, which reads the thread count, then
 * set_model, which binds the networks, then process. Scoring happens only when the request's
 * parameters switch it on; otherwise decoder messages pass unchanged. The evidence and row buffers
 * are members reused between hypotheses, so one instance handles one message at a time.
 */
#include "sorvik0/post/conf_proc.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/split_string.h"
#include "sonaro/nn/dnet_settings.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

std::vector<std::string> lm_names(const rec_params_t& names) { return split_string(names.lm_model, ",;"); }

// The networks' threads and the rescoring share, 0 .. 1.
constexpr numeric_setting_t kConfSettings[] = {kDnetThreads,
                                               real_setting("rescor_alpha", kUnitRange.low, kUnitRange.high)};

}  // namespace

conf_proc_t::~conf_proc_t() = default;

numeric_settings_t conf_proc_t::numeric_settings() const { return kConfSettings; }

bool conf_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  // The networks receive this count when set_model binds them, so init has to come first.
  threads = read_int_setting(*model->get_config(), kConfSettings, prefix + "nthread", 1);
  return true;
}

std::string conf_proc_t::words_name() const { return model->get_config()->get_string(prefix + "words_net", ""); }
std::string conf_proc_t::utt_name() const { return model->get_config()->get_string(prefix + "utt_net", ""); }

bool conf_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  // Off unless asked for, in which case process touches no score and needs no networks.
  out_score = config->get_arg_bool("out_score", args, false);
  rescor_alpha = read_arg_float_setting(*config, kConfSettings, "rescor_alpha", args, 0.5f);
  return true;
}

bool conf_proc_t::check_model(const rec_params_t& names) {
  const std::string w = words_name(), u = utt_name();
  // Every listed model needs both networks, although set_model binds only the first model's pair.
  // An empty list passes here and is refused by set_model itself.
  for (const std::string& l : lm_names(names)) {
    if (!model->has_component("dnet", l + "_" + w) || !model->has_component("dnet", l + "_" + u)) {
      SONARO_LOG(LOG_ERROR) << "conf component " << l + "_" + w << " or " << l + "_" + u
                            << " not found for combination: " << names.lm_model;
      return false;
    }
  }
  return true;
}

bool conf_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  const std::string w = words_name(), u = utt_name();
  bool loaded = true;
  for (const std::string& l : lm_names(names)) {
    for (const std::string& net : {w, u}) {
      const std::string component = l + "_" + net;
      (void)model->get_component("dnet", component, component_path, std::make_shared<dnet_extra_params_t>(net));
      // A failed component does not stop the loop: the rest are still loaded, and the result is
      // false if one is absent afterwards.
      loaded = model->has_component("dnet", component) && loaded;
    }
  }
  return loaded;
}

bool conf_proc_t::unload_model(const rec_params_t& names) {
  const std::string w = words_name(), u = utt_name();
  for (const std::string& l : lm_names(names)) {
    model->remove_component("dnet", l + "_" + w);
    model->remove_component("dnet", l + "_" + u);
  }
  return true;
}

bool conf_proc_t::copy_model(const rec_params_t& names, const rec_params_t& copy_names) {
  const std::vector<std::string> from = lm_names(names), to = lm_names(copy_names);
  if (to.empty()) return true;
  if (from.empty()) return false;
  const std::string w = words_name(), u = utt_name();
  for (size_t i = 0; i < to.size(); ++i) {
    // When there are fewer sources than targets, the last source serves the remaining ones: from
    // {a, b} to {x, y, z}, x takes a, while y and z take b.
    const std::string& source = from[std::min(i, from.size() - 1)];
    for (const std::string& net : {w, u}) {
      // Aliases made before a failure stay in the model.
      if (model->alias_component("dnet", source + "_" + net, to[i] + "_" + net) == MODEL_NOT_LOADED) return false;
    }
  }
  return true;
}

// Null means the component is absent or the network refused it; the caller then gives up its
// binding.
std::shared_ptr<dnet_base_t> conf_proc_t::bind_network(const std::string& component, int type, int threads) const {
  if (!model->has_component("dnet", component)) return nullptr;
  std::shared_ptr<model_component_t> c = model->get_component("dnet", component, "", nullptr);
  if (!c) return nullptr;
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, type);
  net->set_threads(threads);
  if (!net->set_model(c)) return nullptr;
  return net;
}

bool conf_proc_t::set_model(const rec_params_t& names) {
  if (!check_model(names)) return false;
  const std::string w = words_name(), u = utt_name();
  const std::vector<std::string> list = lm_names(names);
  if (list.empty()) {
    SONARO_LOG(LOG_ERROR) << "conf_proc_t Empty LM list";
    return false;
  }
  // Both networks are built in locals and moved into the members only after the size check, so a
  // failed binding keeps the previous pair.
  std::shared_ptr<dnet_base_t> words = bind_network(list.front() + "_" + w, 1, threads);
  if (!words) return false;
  std::shared_ptr<dnet_base_t> utt = bind_network(list.front() + "_" + u, 0, threads);
  if (!utt) return false;
  const int q = parent ? parent->output_size() : 0;
  // Word rows hold 3 and utterance rows 4 values per network output, so the input sizes must be
  // multiples of the parent's output size. For q = 40, sizes 120 and 160 pass. Without a parent,
  // or with a size of 0, nothing is compared.
  if (q > 0 && (words->input_size() % q != 0 || utt->input_size() % q != 0)) {
    SONARO_LOG(LOG_ERROR) << "conf_proc_t data size and net size are incompatible " << q << " vs "
                          << words->input_size() << " and " << utt->input_size();
    throw incorrect_use_exception(
        "conf_proc_t data size and net size are incompatible. Please check compatibility AM and LM.");
  }
  words_net = std::move(words);
  utt_net = std::move(utt);
  description = w + "/" + u;
  // Rereads the scoring parameters with no request arguments, which replaces values from an
  // earlier request. A request's own set_params must therefore follow the binding.
  return set_params(model->get_config(), {});
}

int conf_proc_t::reset() {
  if (words_net) words_net->reset();
  if (utt_net) utt_net->reset();
  return 0;
}

std::string conf_proc_t::describe() { return "conf(" + description + ":" + std::to_string(output_size()) + ")"; }

std::vector<float> conf_proc_t::run(dnet_base_t& net, const std::vector<std::vector<float>>& rows, bool last_only) {
  auto input = std::make_shared<float_matrix_t>();
  input->data = rows;
  dnet_forward_opts_t opts;
  opts.as_rows = 1;
  auto out = std::dynamic_pointer_cast<float_matrix_t>(net.forward(input, opts));
  if (!out) throw runtime_exception("conf_proc_t: the network answered no rows");
  std::vector<float> scores;
  if (last_only) {
    // Only the answer's last row rates the utterance; an answer without rows leaves the list
    // empty, which the caller must handle.
    if (!out->data.empty()) scores.push_back(conf_expected_class(out->data.back()));
    return scores;
  }
  for (const auto& row : out->data) scores.push_back(conf_expected_class(row));
  return scores;
}

void conf_proc_t::score_hypothesis(rec_hypo_t& h, const decoder_trace_t& trace, bool single) {
  collect_conf_evidence(trace, h.word_ends, evidence_);
  // Without a labelled frame the hypothesis keeps the scores it came with.
  if (evidence_.frames.empty()) return;
  std::vector<float> word_scores;
  if (!evidence_.words.empty()) {
    conf_word_rows(evidence_, rows_);
    word_scores = run(*words_net, rows_, false);
  }
  // Scores are matched to words by position, so the counts must agree. Evidence cut short by the
  // trace, or words dropped for an unused model, end in this exception. A hypothesis with no words
  // on either side goes on to the utterance score.
  if (word_scores.size() != h.words.size()) throw runtime_exception("conf_proc_t word_scores.size() != rec_words.size()");
  float avg = 0.0f;
  for (size_t i = 0; i < word_scores.size(); ++i) {
    h.words[i].score = word_scores[i];
    avg += word_scores[i];
  }
  if (!word_scores.empty()) avg /= static_cast<float>(word_scores.size());
  // Clears the state left by the previous hypothesis, so that each utterance is rated on its own
  // rows.
  utt_net->reset();
  conf_utterance_rows(evidence_, rows_);
  const std::vector<float> last = run(*utt_net, rows_, true);
  // A missing utterance answer counts as -1, which ranks low in the sort.
  const float u = last.empty() ? -1.0f : last.front();
  // A lone hypothesis takes the network's score alone. Otherwise the decoder's path score is mixed
  // in: with rescor_alpha 0.25, u 0.8 and exp(path_score) 0.4, the score is 0.6 + 0.1 = 0.7.
  h.score = single ? u : (1.0f - rescor_alpha) * u + rescor_alpha * std::exp(h.path_score);
  SONARO_LOG(LOG_DEBUG) << "File score/avg word score " << u << "/" << avg;
}

std::shared_ptr<msg_t> conf_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto dm = std::dynamic_pointer_cast<decoder_msg_t>(msg);
  if (!dm) throw incorrect_use_exception("conf_proc_t msg cast fail. conf_proc_t need decoder msg.");
  auto& hypos = dm->result.hypotheses;
  // These tests come before the network check, so messages that need no scoring pass even when no
  // networks are bound. Only the first hypothesis's text is looked at.
  if (!out_score || dm->trace.frames.empty() || hypos.empty() || hypos.front().text.empty()) return msg;
  if (!words_net || !utt_net) throw incorrect_use_exception("conf_proc_t: no networks bound");
  for (rec_hypo_t& h : hypos) score_hypothesis(h, dm->trace, hypos.size() == 1);
  // Best score first; the stable sort leaves hypotheses with equal scores in the order the decoder
  // gave them.
  std::stable_sort(hypos.begin(), hypos.end(), [](const rec_hypo_t& a, const rec_hypo_t& b) { return a.score > b.score; });
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
