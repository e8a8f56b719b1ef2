/*
 * Builds a decoder's vocabulary, model and lexical tree inside the constructor, along a path
 * chosen by the parameters: phrases, stop words or the archive. The paths that obtain an n-gram
 * model end alike: words the dictionary can spell are scored, and their spellings go into the
 * tree. The archive path builds its stop-words companion through this same constructor with a
 * shared dictionary, which dictates when that dictionary's extension may be cleared.
 */
#include "sonaro/lm/lm_component.h"

#include <chrono>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/lm/lm_ext_dict.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "sonaro/lm/lm_clock.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
lm_component_t::lm_component_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
                               std::shared_ptr<lm_extra_params_t> params)
    : lm_component_base_t(std::move(name_), std::move(path_), std::move(config_), nullptr) {
  SONARO_LOG(LOG_INFO) << tag() << "Creating...";
  start_ms_ = lm_now_ms();
  // Tested before stop_words: parameters with both flags end here with kind 1, although
  // create_from_params still gives them no bonus.
  if (params && params->from_phrases) {
    SONARO_LOG(LOG_INFO) << tag() << "Trying to create from params";
    SONARO_LOG(LOG_INFO) << tag() << "params: phrases count: " << params->phrases.size();
    if (create_from_params(*params) != 0) {
      throw incorrect_use_exception(
          "Can't create additional LM. Please check base model with g2s resource and load it if not.");
    }
    SONARO_LOG(LOG_INFO) << tag() << "Creating from phrases is finished. Time: " << elapsed_seconds() << " sec.";
    lm_kind = 1;
    return;
  }
  if (params && params->stop_words) {
    SONARO_LOG(LOG_INFO) << tag() << "stop words LM creating";
    if (create_from_params(*params) != 0) {
      throw incorrect_use_exception("Can't create stop words LM. Please check config.json ");
    }
    SONARO_LOG(LOG_INFO) << tag() << "Stop words creating is finished. Time: " << elapsed_seconds() << " sec.";
    lm_kind = 2;
    return;
  }
  if (!params) {
    // Every creator hands the stem over; without it there is nothing to load.
    SONARO_LOG(LOG_ERROR) << tag() << "lm_component_t params is nullptr";
    throw incorrect_use_exception("lm_component_t params is nullptr");
  }
  load_from_archive(params->lm_name);
}

lm_component_t::~lm_component_t() { stop_component.reset(); }

double lm_component_t::elapsed_seconds() const { return static_cast<double>(lm_now_ms() - start_ms_) * 0.001; }

// The dictionary comes first because both the stop-words companion and the main vocabulary are
// spelled with it. The model file is chosen last, so an archive without one still leaves a usable
// dictionary and stop words.
void lm_component_t::load_from_archive(const std::string& stem) {
  SONARO_LOG(LOG_INFO) << tag() << "Trying to load from ARC file: '" << path << "'";

  std::shared_ptr<lm_ext_dict_base_t> extension;
  const std::string ext_key = "components/" + name + "/processors/ext_dict/";
  if (config && config->has(ext_key)) extension = std::make_shared<lm_ext_dict_t>(config, path, ext_key);

  dict = std::make_shared<bpe_dict_t>(path, stem + ".bpe", extension, 0.0f);
  SONARO_LOG(LOG_INFO) << tag() << "BPE dict is loaded. Vocab size: " << dict->vocab_size();

  std::vector<phrase_t> stop_words = load_stop_words(stem, path);
  if (!stop_words.empty()) {
    auto stop_params = std::make_shared<lm_extra_params_t>();
    stop_params->stop_words = true;
    stop_params->phrases = std::move(stop_words);
    stop_params->fixed = true;
    stop_params->dict = dict;
    // This nested construction takes the stop_words branch, which never reaches load_from_archive,
    // so it goes one level deep.
    stop_component = std::make_shared<lm_component_t>(name + "_stop_words", path, config, stop_params);
  }

  const std::string file = select_binary_model(stem);
  // lm and lextree stay empty on this path and lm_kind becomes -1; readers must check before using
  // them.
  if (file.empty()) {
    become_rules_only(stem, elapsed_seconds());
    return;
  }
  if (!lm->load_binary_file(path, file)) {
    SONARO_LOG(LOG_ERROR) << tag() << ":" << file << " load is failed";
    throw model_not_found_exception();
  }
  SONARO_LOG(LOG_INFO) << tag() << "Success";

  std::vector<word_transcription_t> list;
  get_word_transcriptions(list);
  // Has to follow the spelling of the main vocabulary, which may need the extension's words.
  dict->clear_ext();
  SONARO_LOG(LOG_INFO) << tag() << "DICT is cleared for free memory...";
  lextree = std::make_shared<lextree_t>();
  build_lextree(list);
  SONARO_LOG(LOG_INFO) << tag() << "Creating is finished. Time: " << elapsed_seconds() << " sec.";
}

// Each failure returns before lm, dict and lextree are assigned, and the constructor turns a
// nonzero result into an exception.
int lm_component_t::create_from_params(const lm_extra_params_t& params) {
  const auto dictionary = std::dynamic_pointer_cast<bpe_dict_t>(params.dict);
  if (!dictionary) {
    SONARO_LOG(LOG_ERROR) << "can't create lm from params without loaded dictionary";
    return -10;
  }
  if (auto stop = std::dynamic_pointer_cast<lm_component_base_t>(params.stop_component)) {
    stop_component = std::move(stop);
  }

  weighted_phrases_t phrases;
  phrases.reserve(params.phrases.size());
  // With the default bonuses, a phrase of weight 0.5 enters the model at 2.5, or at 1.5 with the
  // fixed flag; a stop word of count 0.5 stays at 0.5.
  const float bonus = params.stop_words ? 0.0f : (params.fixed ? fixed_bonus : phrase_bonus);
  for (const phrase_t& p : params.phrases) phrases.emplace_back(p.text, p.weight + bonus);

  auto model = std::make_shared<multi_arpa_t>();
  if (!model->create_from_phrases(std::move(phrases), params.fixed)) return -1;
  lm = model;
  // "<unk>", "<s>" and "</s>" already make three entries, so a size of 3 means no phrase added a
  // word. This only warns, and an empty tree is built.
  if (lm->vocab_size() <= 3) {
    SONARO_LOG(LOG_INFO) << tag() << "WARNING. Empty phrases for activation or change dict.";
  }

  dict = dictionary;
  std::vector<word_transcription_t> list;
  get_word_transcriptions(list);
  // A stop-words model shares the dictionary of the component being loaded, which has yet to spell
  // its own vocabulary, so the extension must survive here.
  if (!params.stop_words) {
    dict->clear_ext();
    SONARO_LOG(LOG_INFO) << tag() << "DICT is cleared for free memory...";
  }
  lextree = std::make_shared<lextree_t>();
  build_lextree(list);
  return 0;
}

std::vector<phrase_t> lm_component_t::load_stop_words(const std::string& stem, const std::string& archive_path) {
  return lm_component_base_t::load_stop_words(stem, archive_path, default_count);
}

void lm_component_t::get_word_transcriptions(std::vector<word_transcription_t>& out) {
  SONARO_LOG(LOG_INFO) << tag() << "LexTree: getting word transcriptions...";
  const lm_context_t empty = kLmEmptyContext;
  lm_context_t next;
  int order = 0;
  out.reserve(static_cast<size_t>(lm->vocab_size()));
  for (int id = 0; id < lm->vocab_size(); ++id) {
    const std::string& w = lm->word(id);
    // The first character is enough to drop "<s>" and its like; an empty word is tested first.
    if (w.empty() || w[0] == '<' || w.find('_') != std::string::npos) continue;
    const dict_transcription_t r = dict->transcribe(w);
    // A word without a spelling keeps its id in the model but gets no place in the tree.
    if (r.spellings.empty()) continue;
    // With no history the score is the unigram's, and all spellings of the word share it and the
    // id.
    const float s = lm->score(empty, id, next, order);
    for (const auto& spelling : r.spellings) out.push_back({spelling, id, s});
  }
}

std::shared_ptr<model_component_t> make_lm_component(const std::string& name, const std::string& path,
                                                     std::shared_ptr<config_base_t> config,
                                                     std::shared_ptr<component_extra_params_t> params) {
  // Parameters of another kind become null in the cast, which the constructor answers with an
  // exception.
  return std::make_shared<lm_component_t>(name, path, std::move(config),
                                          std::dynamic_pointer_cast<lm_extra_params_t>(std::move(params)));
}

SONARO_PROFILE_END
}  // namespace sonaro
