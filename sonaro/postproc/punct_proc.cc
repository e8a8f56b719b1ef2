/*
 * Adds punctuation marks and sentence capitals to decoder hypotheses with a token-classification
 * network. The settings read in init are used when set_model binds the network and dictionary, so
 * init has to run first. For each hypothesis process tries from_cache and otherwise calls
 * punctuate, which tags the subwords, edits words and text together and stores the result under
 * the unpunctuated text. That cache lives until a final message or a reset. The model methods
 * build component names alike, from the LM list and "name".
 */
#include "sonaro/postproc/punct_proc.h"

#include <cctype>
#include <exception>
#include <new>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_binding.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/postproc/text_net_input.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

std::vector<std::string> punct_lm_names(const std::string& lm_model) { return split_string(lm_model, ",;"); }

}  // namespace

// Small Russian letters span two lead bytes, а..п at D0 B0..BF and р..я at D1 80..8F, while their
// capitals all lie under D0. So п (D0 BF) becomes П (D0 9F) by its second byte alone, and я (D1
// 8F) becomes Я (D0 AF) by changing both.
void utf8_capitalize_first(std::string& text) {
  if (text.size() < 2) return;
  const auto a = static_cast<unsigned char>(text[0]);
  const auto b = static_cast<unsigned char>(text[1]);
  if (a == 0xD0 && b >= 0xB0 && b <= 0xBF) {
    text[1] = static_cast<char>(b - 0x20);
  } else if (a == 0xD1 && b >= 0x80 && b <= 0x8F) {
    text[0] = static_cast<char>(0xD0);
    text[1] = static_cast<char>(b + 0x20);
  } else if (a == 0xD1 && b == 0x91) {
    // ё lies outside both ranges and its capital is D0 81, so neither offset would reach it.
    text[0] = static_cast<char>(0xD0);
    text[1] = static_cast<char>(0x81);
  } else if (a != 0xD0 || b != 0x81) {
    // Ё is already a capital and is skipped. The byte was read as unsigned because toupper is
    // undefined for negative values other than EOF.
    text[0] = static_cast<char>(std::toupper(a));
  }
}

punct_proc_t::punct_proc_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

punct_proc_t::~punct_proc_t() = default;

namespace {

constexpr numeric_setting_t kPunctSettings[] = {kDnetThreads, kDnetLeftContext, kDnetRightContext};

}  // namespace

numeric_settings_t punct_proc_t::numeric_settings() const { return kPunctSettings; }

bool punct_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  net_settings = read_text_net_settings(*model->get_config(), kPunctSettings, prefix);
  return true;
}

// An unset key reads as an empty string; without "name" the LM "ru" leads to the component "ru_".
std::string punct_proc_t::setting(const std::string& key) const {
  return model->get_config()->get_string(prefix + key, "");
}

bool punct_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  enabled = config->get_arg_bool("punct_enabled", args, true);
  only_final = config->get_arg_bool("punct_only_final", args, true);
  return true;
}

// Every listed LM needs both components. An empty list passes here, which is why set_model tests
// for it separately.
bool punct_proc_t::check_model(const rec_params_t& names) {
  for (const auto& lm : punct_lm_names(names.lm_model)) {
    const std::string c = lm + "_" + setting("name");
    if (!model->has_component("dnet", c) || !model->has_component("dict", c)) {
      SONARO_LOG(LOG_ERROR) << "punct component " << c << " not found for combination: " << names.lm_model;
      return false;
    }
  }
  return true;
}

// Every LM name gets its own components, under the names that check_model
// and set_model look for.
bool punct_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  const std::vector<std::string> lms = punct_lm_names(names.lm_model);
  if (lms.empty()) return false;
  for (const auto& lm : lms) {
    const std::string c = lm + "_" + setting("name");
    auto params = std::make_shared<bpe_extra_params_t>();
    params->in_model = setting("in_model");
    params->dict = setting("dict");
    // bad_alloc derives from std::exception, so its handler has to stay first or a memory shortage
    // would be logged as a failed component. Components fetched for earlier LM names are not
    // removed when a later one fails.
    try {
      if (!model->get_component("dnet", c, component_path, std::make_shared<dnet_extra_params_t>(setting("nn"))))
        return false;
      if (!model->get_component("dict", c, component_path, params)) return false;
    } catch (const std::bad_alloc&) {
      throw;  // a shortage is the load's, not this component's
    } catch (const std::exception& e) {
      SONARO_LOG(LOG_ERROR) << "punct component " << c << " not loaded: " << e.what();
      return false;
    }
  }
  return true;
}

bool punct_proc_t::unload_model(const rec_params_t& names) {
  bool removed = false;
  for (const auto& lm : punct_lm_names(names.lm_model)) {
    const std::string c = lm + "_" + setting("name");
    // The call stands to the left of || so that it runs even after an earlier removal; the other
    // way round, the first success would skip the rest. One removed component is enough for true.
    removed = model->remove_component("dnet", c) || removed;
    removed = model->remove_component("dict", c) || removed;
  }
  return removed;
}

bool punct_proc_t::copy_model(const rec_params_t& names, const rec_params_t& copy_names) {
  const std::vector<std::string> from = punct_lm_names(names.lm_model);
  const std::vector<std::string> to = punct_lm_names(copy_names.lm_model);
  const std::string name = setting("name");
  bool ok = true;
  // Names pair up by position: "a,b" and "c,d" pair a with c and b with d, and names past the
  // shorter list are ignored. A failed pair does not stop the later ones.
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
    if (model->alias_component("dnet", from[i] + "_" + name, to[i] + "_" + name) == -5) ok = false;
    if (model->alias_component("dict", from[i] + "_" + name, to[i] + "_" + name) == -5) ok = false;
  }
  return ok;
}

bool punct_proc_t::set_model(const rec_params_t& names) {
  if (!check_model(names)) return false;
  const std::vector<std::string> lms = punct_lm_names(names.lm_model);
  if (lms.empty()) {
    SONARO_LOG(LOG_ERROR) << "punct proc Empty LM list";
    return false;
  }
  // Only the first LM name is bound, although check_model asks for the components of all of them.
  const std::string c = lms.front() + "_" + setting("name");
  net = bind_dnet_component(*model, c, net_settings.threads, describe() + " net");
  if (!net) return false;
  net->set_options(net_settings.context);
  dict = bpe_component_dict(*model, c);
  if (!dict) return false;
  // Another input width would misread the ids; fewer outputs than marks
  // would leave marks unnamed.
  if (net->input_size() != dict->vocab_size() || net->output_size() < static_cast<int>(marks.size())) {
    SONARO_LOG(LOG_ERROR) << describe() << " net " << c << " takes " << net->input_size() << " and gives "
                          << net->output_size() << " values; the dictionary holds " << dict->vocab_size()
                          << " ids and there are " << marks.size() << " marks";
    return false;
  }
  // Applies the configured values without request arguments; with nothing configured only_final
  // becomes true here, replacing its initial false.
  return set_params(model->get_config(), {});
}

int punct_proc_t::reset() {
  if (net) net->reset();
  cache.clear();
  return 0;
}

bool punct_proc_t::from_cache(rec_hypo_t& hypo) const {
  const auto hit = cache.find(hypo.text);
  if (hit == cache.end()) return false;
  const std::vector<std::string> pieces = split_string(hit->second, " ");
  // Words and text have to stay in step, one piece per word. When the counts differ, for instance
  // because a word holds a space, nothing has been changed yet and the network runs instead.
  if (pieces.size() != hypo.words.size()) return false;
  hypo.text2 = hypo.text;
  hypo.text = hit->second;
  for (std::size_t i = 0; i < pieces.size(); ++i) hypo.words[i].word = pieces[i];
  return true;
}

void punct_proc_t::punctuate(rec_hypo_t& hypo) {
  // Copied before any edit, because from_cache looks up the unpunctuated text.
  const std::string key = hypo.text;
  if (hypo.words.empty()) {
    hypo.text2 = key;
    hypo.text.clear();
    return;
  }
  const word_tokens_t tokens = tokenize_words(*dict, hypo.words);
  dnet_forward_opts_t opts;
  opts.final = 1;
  opts.as_rows = 1;
  const auto out =
      std::dynamic_pointer_cast<float_matrix_t>(net->forward(one_hot_rows(tokens.ids, dict->vocab_size()), opts));
  // Each hypothesis is fed as a complete input, so no state may carry over into the next one.
  net->reset();
  // last_of_word indexes these rows below, so there must be one per token. The check comes before
  // the first edit, which lets the return leave the hypothesis untouched.
  if (!out || out->data.size() != tokens.ids.size()) {
    SONARO_LOG(LOG_ERROR) << describe() << " net gave " << (out ? out->data.size() : 0) << " rows for "
                          << tokens.ids.size() << " tokens; the hypothesis stays as it is";
    return;
  }
  std::string text;
  const std::size_t n = hypo.words.size();
  // The words "привет как дела" with classes 2, 1 and 0 become "Привет, как. Дела.": the full stop
  // after the second word capitalises the third before it is appended to the text.
  for (std::size_t w = 0; w < n; ++w) {
    std::string& word = hypo.words[w].word;
    if (w == 0) utf8_capitalize_first(word);
    const std::vector<float>& row = out->data[static_cast<std::size_t>(tokens.last_of_word[w])];
    // Only the first marks.size() outputs compete and set_model has made sure that there are that
    // many; further outputs are ignored.
    const int e = first_argmax(row, marks.size());
    const bool ends_sentence = sentence_end_classes.count(e) != 0;
    if (w + 1 < n) {
      word += marks[static_cast<std::size_t>(e)];
      if (ends_sentence) utf8_capitalize_first(hypo.words[w + 1].word);
    } else {
      // A last word tagged with no mark or a comma gets "." instead, while "!" and "?" are kept.
      word += marks[static_cast<std::size_t>(ends_sentence ? e : default_end_class)];
    }
    text += word + " ";
  }
  // Removes the space after the last word; the text cannot be empty, since a hypothesis without
  // words returned earlier.
  text.pop_back();
  cache.emplace(key, text);
  hypo.text2 = key;
  hypo.text = text;
}

std::shared_ptr<msg_t> punct_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (!enabled) return msg;
  auto* decoded = dynamic_cast<decoder_msg_t*>(msg.get());
  if (!decoded) throw incorrect_use_exception("punct_proc_t msg casting fail. punct_proc_t need decoder_msg_t.");
  const bool final = (msg->flags & (MSG_FINAL | MSG_END)) != 0;
  // Skipped messages return before the network check, so a missing network only throws when there
  // is something to punctuate.
  if (only_final && ((msg->flags & MSG_NO_RESULT) || !final)) return msg;
  if (!net || !dict) throw incorrect_use_exception("punct_proc_t error: no network bound.");
  for (auto& hypo : decoded->result.hypotheses) {
    if (!from_cache(hypo)) punctuate(hypo);
  }
  // With only_final set, every message that gets this far is final, so the cache only spares
  // repeated texts within one message. Without it, the cache also serves texts repeated across
  // partial messages.
  if (final) cache.clear();
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
