/*
 * Replaces runs of words in decoder hypotheses with the written form a tagging network proposes,
 * or leaves the work to post_proc_t when no network name is configured. init reads the network
 * settings, load_model requests the components, and set_model binds them and reads the switches;
 * process needs that binding. From there rewrite cuts a hypothesis into phrases, runs tags each
 * one, and the groups that pass the checks are merged. Loading, checking, binding, copying and
 * unloading all build the same component names, so a change to the naming must reach each of them.
 */
#include "sonaro/postproc/post_proc_nn.h"

#include <cmath>
#include <exception>
#include <new>
#include <iterator>
#include <limits>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/text_constants.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_binding.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/postproc/text_net_input.h"
#include "sonaro/text/post_proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Requests one component; a failure is logged and leaves the others to run.
bool request_itn_component(model_t& model, const std::string& type, const std::string& name, const std::string& path,
                           std::shared_ptr<component_extra_params_t> params) {
  try {
    // A null component counts as a failure just as an exception does.
    return model.get_component(type, name, path, std::move(params)) != nullptr;
  } catch (const std::bad_alloc&) {
    throw;  // a shortage is the load's, not this component's
  } catch (const std::exception& e) {
    SONARO_LOG(LOG_ERROR) << "post_proc component " << type << " " << name << " not loaded: " << e.what();
    return false;
  }
}

// The hypothesis cut after every word that ends in a mark: the input
// dictionary spells no mark, so the network would read "пять. шесть" as
// "пять шесть", one number, where the mark ends it for the rules. Each piece
// is tagged as a phrase of its own; a hypothesis without marks is one piece.
std::vector<std::pair<int, int>> phrases_between_marks(const std::vector<rec_word_t>& words) {
  // The pieces are half-open index pairs that cover the words without gaps: "пять. шесть" gives
  // (0, 1) and (1, 2). The last word closes a piece even without a mark, and no words give no
  // pieces.
  std::vector<std::pair<int, int>> pieces;
  const int n = static_cast<int>(words.size());
  int begin = 0;
  for (int i = 0; i < n; ++i) {
    const std::string& text = words[static_cast<std::size_t>(i)].word;
    if (i + 1 == n || (!text.empty() && punctuation_set().count(text.back()))) {
      pieces.emplace_back(begin, i + 1);
      begin = i + 1;
    }
  }
  return pieces;
}

std::shared_ptr<bpe_extra_params_t> itn_bpe_params(std::string in_model, std::string dict) {
  auto params = std::make_shared<bpe_extra_params_t>();
  params->in_model = std::move(in_model);
  params->dict = std::move(dict);
  return params;
}

}  // namespace

post_proc_nn_t::post_proc_nn_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

namespace {

// The text network's keys and "post_nums_min_score" (a root key, as a
// request may give it): a mean probability, 0 .. 1.
constexpr numeric_setting_t kPostProcNnSettings[] = {kDnetThreads, kDnetLeftContext, kDnetRightContext,
                                                     real_setting("post_nums_min_score", 0.0, 1.0)};

}  // namespace

post_proc_nn_t::~post_proc_nn_t() = default;

numeric_settings_t post_proc_nn_t::numeric_settings() const { return kPostProcNnSettings; }

bool post_proc_nn_t::init(std::string key_prefix, const rec_params_t& names) {
  // key_prefix is moved from here, so the next line has to use the prefix member.
  proc_t::init(std::move(key_prefix), names);
  net_settings = read_text_net_settings(*model->get_config(), kPostProcNnSettings, prefix);
  return true;
}

// A missing key and an empty value look the same to callers; both read as not configured.
std::string post_proc_nn_t::setting(const std::string& key) const {
  return model->get_config()->get_string(prefix + key, "");
}

bool post_proc_nn_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  // These three are root keys, unlike those read through setting(). By default the step is on,
  // handles closing messages only and asks for a mean score of 0.85.
  enabled = config->get_arg_bool("post_nums_enabled", args, true);
  only_final = config->get_arg_bool("post_nums_only_final", args, true);
  min_score = read_arg_float_setting(*config, kPostProcNnSettings, "post_nums_min_score", args, 0.85f);
  return true;
}

bool post_proc_nn_t::check_model(const rec_params_t& names) {
  const std::string name = setting("name");
  // The choice is remembered in use_simple, which set_model and process consult later.
  if (name.empty()) {
    use_simple = true;
    return post_proc_t(model).check_model(names);
  }
  // With LM "a" and name "itn" the model must hold "a_itn", "a_itn_input" and "a_itn_output". An
  // empty LM list passes here; set_model rejects it.
  for (const auto& lm : lm_names(names.lm_model)) {
    const std::string c = lm + "_" + name;
    if (!model->has_component("dnet", c) || !model->has_component("dict", c + "_input") ||
        !model->has_component("dict", c + "_output"))
      return false;
  }
  return true;
}

// Every LM name gets its own components, under the names that check_model
// and set_model look for.
bool post_proc_nn_t::load_model(std::string component_path, const rec_params_t& names) {
  const std::string name = setting("name");
  const std::string nn = setting("nn");
  if (name.empty() || nn.empty()) {
    SONARO_LOG(LOG_INFO) << "WARNING: " << describe()
                         << " can't use NN ITN. NN model components not found. Simple ITN is using.";
    return post_proc_t(model).load_model(std::move(component_path), names);
  }
  const std::vector<std::string> lms = lm_names(names.lm_model);
  if (lms.empty()) return false;
  bool loaded = true;
  for (const auto& lm : lms) {
    const std::string c = lm + "_" + name;
    // The request stands left of && so that it runs even after an earlier failure; swapped, one
    // missing component would keep the rest from loading.
    loaded = request_itn_component(*model, "dnet", c, component_path, std::make_shared<dnet_extra_params_t>(nn)) &&
             loaded;
    loaded = request_itn_component(*model, "dict", c + "_input", component_path,
                                   itn_bpe_params(setting("in_model"), setting("dict"))) &&
             loaded;
    loaded = request_itn_component(*model, "dict", c + "_output", component_path,
                                   itn_bpe_params(setting("out_model"), "")) &&
             loaded;
  }
  return loaded;
}

bool post_proc_nn_t::bind_network(const std::string& c) {
  net = bind_dnet_component(*model, c, net_settings.threads, describe() + " net");
  if (!net) return false;
  in_dict = bpe_component_dict(*model, c + "_input");
  out_dict = bpe_component_dict(*model, c + "_output");
  if (!in_dict || !out_dict) return false;
  // runs needs these ids: the input end id closes each token row, and the output unknown and end
  // ids mark tokens that get no replacement.
  in_eos_id = in_dict->eos_id();
  out_unk_id = out_dict->unk_id();
  out_eos_id = out_dict->eos_id();
  // A network of another width would read or name ids the vocabularies lack.
  if (net->input_size() != in_dict->vocab_size() || net->output_size() != out_dict->vocab_size()) {
    SONARO_LOG(LOG_ERROR) << describe() << " net " << c << " takes " << net->input_size() << " and gives "
                          << net->output_size() << " values; the dictionaries hold " << in_dict->vocab_size()
                          << " and " << out_dict->vocab_size() << " ids";
    return false;
  }
  net->set_options(net_settings.context);
  return true;
}

bool post_proc_nn_t::set_model(const rec_params_t& names) {
  // Has to come first, since check_model may set use_simple, which the next condition reads.
  if (!check_model(names)) return false;
  if (use_simple || setting("name").empty()) {
    simple = std::make_shared<post_proc_t>(model);
    if (!simple->set_model(names)) return false;
    return set_params(model->get_config(), {});
  }
  const std::vector<std::string> lms = lm_names(names.lm_model);
  if (lms.empty()) {
    SONARO_LOG(LOG_ERROR) << "itn proc Empty LM list";
    return false;
  }
  // Only the first LM's network is bound, although check_model asks for the components of each
  // name.
  if (!bind_network(lms.front() + "_" + setting("name"))) return false;
  return set_params(model->get_config(), {});
}

bool post_proc_nn_t::unload_model(const rec_params_t& names) {
  // The simple engine is unloaded in either case, but its result is returned only when no network
  // name is set.
  const bool simple_removed = post_proc_t(model).unload_model(names);
  const std::string name = setting("name");
  if (name.empty()) return simple_removed;
  // The network and both of its dictionaries go together.
  bool removed = false;
  for (const auto& lm : lm_names(names.lm_model)) {
    const std::string c = lm + "_" + name;
    // remove_component stands left of || so that it is called even after a success; the result is
    // true once at least one component went.
    removed = model->remove_component("dnet", c) || removed;
    removed = model->remove_component("dict", c + "_input") || removed;
    removed = model->remove_component("dict", c + "_output") || removed;
  }
  return removed;
}

bool post_proc_nn_t::copy_model(const rec_params_t& names, const rec_params_t& copy_names) {
  const std::string name = setting("name");
  if (name.empty()) {
    use_simple = true;
    SONARO_LOG(LOG_INFO) << "WARNING: " << describe()
                         << " can't use NN ITN. Model components not found. Simple ITN is using.";
    return post_proc_t(model).copy_model(names, copy_names);
  }
  const std::vector<std::string> from = lm_names(names.lm_model);
  const std::vector<std::string> to = lm_names(copy_names.lm_model);
  bool ok = true;
  // Names are paired by position, and surplus names in the longer list are left out.
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
    const std::string s = from[i] + "_" + name;
    const std::string d = to[i] + "_" + name;
    // Only a return of -5 counts as a failure, and the remaining aliases are still attempted.
    if (model->alias_component("dnet", s, d) == -5) ok = false;
    if (model->alias_component("dict", s + "_input", d + "_input") == -5) ok = false;
    if (model->alias_component("dict", s + "_output", d + "_output") == -5) ok = false;
  }
  return ok;
}

int post_proc_nn_t::reset() {
  if (net) net->reset();
  return 0;
}

// Tags words [begin, end) and returns the runs of neighbouring tokens for which the network names
// an output id. Word indexes in the groups refer to the whole hypothesis, not to the slice.
std::vector<itn_group_t> post_proc_nn_t::runs(const std::vector<rec_word_t>& words, int begin, int end) {
  word_tokens_t tokens = tokenize_words(*in_dict, std::vector<rec_word_t>(words.begin() + begin, words.begin() + end));
  // The tokenizer saw only the slice, so its word 0 is word begin of the hypothesis.
  for (int& w : tokens.word_of) w += begin;
  tokens.ids.push_back(static_cast<int16_t>(in_eos_id));
  // The end token belongs to index end, one past the last word, so a run that reaches the last
  // word gets the right exclusive end when this row closes it.
  tokens.word_of.push_back(end);
  dnet_forward_opts_t opts;
  opts.final = 1;
  opts.as_rows = 1;
  // Recurrent layers carry their state from block to block: each hypothesis
  // is tagged on its own, not after the one before it.
  net->reset();
  const auto out =
      std::dynamic_pointer_cast<float_matrix_t>(net->forward(one_hot_rows(tokens.ids, in_dict->vocab_size()), opts));
  // Row j is matched with word_of[j] below, so a different row count would attach tags to the
  // wrong words or read past the array.
  if (!out || out->data.size() != tokens.ids.size()) {
    SONARO_LOG(LOG_ERROR) << describe() << " net gave " << (out ? out->data.size() : 0) << " rows for "
                          << tokens.ids.size() << " tokens; the hypothesis stays as it is";
    return {};
  }
  const std::size_t vocab = static_cast<std::size_t>(out_dict->vocab_size());
  std::vector<itn_group_t> groups;
  bool open = false;
  itn_group_t group;
  for (std::size_t j = 0; j < out->data.size(); ++j) {
    const std::vector<float>& row = out->data[j];
    const int a = first_argmax(row, row.size());
    if (a != out_unk_id && a != out_eos_id) {
      if (!open) {
        group = itn_group_t{};
        group.start = tokens.word_of[j];
        open = true;
      }
      // An id the output vocabulary lacks spoils the run, never the pipeline.
      if (a < 0 || static_cast<std::size_t>(a) >= vocab || a > std::numeric_limits<int16_t>::max()) {
        // The group stays open, so its end is still found and rewrite drops the run as a whole
        // instead of using part of it.
        group.valid = false;
        continue;
      }
      group.ids.push_back(static_cast<int16_t>(a));
      // The row values are taken as logarithms: about -0.105 becomes a score of 0.9, comparable
      // with min_score.
      group.scores.push_back(static_cast<float>(std::exp(static_cast<double>(row[static_cast<std::size_t>(a)]))));
    } else if (open) {
      group.end = tokens.word_of[j];
      // With word_of 0 1 1 2, a run opened at row 1 and closed at row 3 covers word 1 exactly.
      // Closed at row 2 it ends inside word 1 and is marked unaligned. At j = 1 the flag is not
      // set, but start then equals end, which rewrite also refuses.
      if (j > 1 && tokens.word_of[j] == tokens.word_of[j - 1]) group.word_aligned = false;
      groups.push_back(std::move(group));
      open = false;
    }
  }
  return groups;
}

// Collects the groups of all phrases first, then merges the accepted ones. Their indexes are those
// of the original words and are used unchanged after earlier merges, so merge must keep later
// positions valid.
void post_proc_nn_t::rewrite(rec_hypo_t& hypo) {
  word_rewrite_t rewritten(hypo.words);
  std::vector<rec_word_t>& w = rewritten.words;
  std::vector<itn_group_t> groups;
  for (const auto& [begin, end] : phrases_between_marks(hypo.words)) {
    std::vector<itn_group_t> found = runs(hypo.words, begin, end);
    groups.insert(groups.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  for (const itn_group_t& g : groups) {
    if (!g.valid) {
      SONARO_LOG(LOG_DEBUG) << g.start << ".." << g.end << " id outside the output vocabulary";
      continue;
    }
    double sum = 0.0;
    for (const float s : g.scores) sum += s;
    const float mean = g.scores.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(g.scores.size()));
    std::string t = out_dict->decode(g.ids);
    if (t.empty()) continue;
    std::string in = w[static_cast<std::size_t>(g.start)].word;
    for (int j = g.start + 1; j < g.end; ++j) in += " " + w[static_cast<std::size_t>(j)].word;
    // Scores of 0.9 and 0.7 average 0.8, so under the default 0.85 the spoken words stay.
    const bool ok = mean >= min_score;
    std::string reasons;
    if (g.start == g.end) reasons += "idx_error;";
    if (!ok) reasons += "score_check;";
    if (!g.word_aligned) reasons += "unk_seq";
    SONARO_LOG(LOG_DEBUG) << g.start << ".." << g.end << " av_score: " << mean << " in: " << in << " to: " << t << " "
                          << reasons;
    // Refused only after the debug line, so the log also shows rejected groups with their reasons.
    if (g.start == g.end || !ok || !g.word_aligned) continue;
    // The blank has to go before a mark is attached, or it would stand between the two. This can
    // leave t empty, hence the test below.
    if (t.back() == ' ') t.pop_back();
    const std::string& last = w[static_cast<std::size_t>(g.end - 1)].word;
    std::string tail;
    // Phrases end at marks, so only the last word of a group can carry one, and the replacement
    // would lose it: "шесть." rewritten as "6" becomes "6.". Nothing is added when the replacement
    // already ends in a full stop.
    if (!last.empty() && punctuation_set().count(last.back()) && (t.empty() || t.back() != '.'))
      tail = std::string(1, last.back());
    rewritten.merge(g.start, g.end, t + tail);
  }
  replace_words(hypo, std::move(rewritten));
}

std::shared_ptr<msg_t> post_proc_nn_t::process(std::shared_ptr<msg_t> msg) {
  if (!enabled) return msg;
  auto* decoded = dynamic_cast<decoder_msg_t*>(msg.get());
  if (!decoded) throw incorrect_use_exception("post_proc_t msg casting fail. post_proc_t need decoder_msg_t.");
  // With only_final, messages without a result and those neither final nor at the end pass
  // unchanged. The type check stands before this, so a wrong message throws even then.
  if (only_final && ((msg->flags & MSG_NO_RESULT) || !(msg->flags & (MSG_FINAL | MSG_END)))) return msg;
  if (use_simple) {
    // check_model can set use_simple before set_model has created the engine; processing in that
    // state throws.
    if (!simple) throw incorrect_use_exception("ITN error: can't use NN and simple engines...");
    return simple->process(std::move(msg));
  }
  if (!net || !in_dict || !out_dict) throw incorrect_use_exception("ITN error: can't use NN and simple engines...");
  for (auto& hypo : decoded->result.hypotheses) {
    if (!hypo.words.empty()) rewrite(hypo);
  }
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
