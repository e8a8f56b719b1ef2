/*
 * Builds a language-model component during construction: an n-gram model, a dictionary spelling
 * its words, and a lexical tree over those spellings. The constructor chooses between
 * create_from_params, for phrases and stop words, and load_from_archive. Unless the archive holds
 * rules only, both then take the same path: collect_words lists the vocabulary, a dictionary
 * spells it, extend_skipped retries the words left over, and finish_tree scores the spellings and
 * builds the tree. `lm` must be in place before collect_words runs, and the dictionary complete
 * before finish_tree, which takes its words from what the dictionary holds at that moment.
 */
#include "sorvik0/lm/lm_component.h"

#include <utility>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/input_file.h"
#include "sonaro/core/log.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/lm/lm_clock.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sonaro/core/profile.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/lm/lm_ext_dict.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// A null reader and one that did not open both count as an absent archive member.
bool is_open(const iof_t& reader) { return reader && reader->is_open(); }

// Spells the words `dict` could not through the extension dictionary.
void extend_skipped(dict_t& dict, lm_ext_dict_t& ext, std::vector<std::string>& skipped) {
  // transform_words works on its own copy and answers in input order, so record i still belongs to
  // skipped[i] when both lists go to the dictionary.
  const std::vector<word_transform_t> records = ext.transform_words(skipped);
  dict.extend_from_transforms(records, skipped, true);
}

}  // namespace

// The underscored arguments are moved into the base, so the body must use the base's name, path
// and config. from_phrases is tested before stop_words; params with neither flag set only supply
// the archive stem through lm_name.
lm_component_t::lm_component_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
                               std::shared_ptr<lm_extra_params_t> params)
    : lm_component_base_t(std::move(name_), std::move(path_), std::move(config_), nullptr) {
  SONARO_LOG(LOG_INFO) << tag() << "Creating...";
  lm_kind = 0;
  // Taken before any building, since elapsed_seconds measures every logged time from here.
  start_ms_ = lm_now_ms();
  std::string stem;
  if (params) {
    SONARO_LOG(LOG_INFO) << tag() << "Trying to create from params";
    if (params->from_phrases) {
      SONARO_LOG(LOG_INFO) << tag() << "params: phrases count: " << params->phrases.size();
      if (create_from_params(*params, config) != 0) {
        throw incorrect_use_exception(
            "Can't create additional LM. Please check base model with g2s resource and load it if not.");
      }
      SONARO_LOG(LOG_INFO) << tag() << "Creating from phrases is finished. Time: " << elapsed_seconds() << " sec.";
      lm_kind = 1;
      // Returning here skips the archive, so this component's own ext_dict stays empty; the one in
      // params is used only during the build.
      return;
    }
    if (params->stop_words) {
      SONARO_LOG(LOG_INFO) << tag() << "stop words LM creating";
      if (create_from_params(*params, config) != 0) {
        throw incorrect_use_exception("Can't create stop words LM. Please check config.json ");
      }
      SONARO_LOG(LOG_INFO) << tag() << "Stop words creating is finished. Time: " << elapsed_seconds() << " sec.";
      lm_kind = 2;
      return;
    }
    stem = params->lm_name;
  }
  load_from_archive(stem);
}

lm_component_t::~lm_component_t() {
  // Each reset drops only this component's reference: rules and extension dictionary live on while
  // a component made from them, or an outside caller, still holds them.
  stop_component.reset();
  ext_dict.reset();
  gr2sym.reset();
  lm.reset();
  lextree.reset();
}

double lm_component_t::elapsed_seconds() const { return static_cast<double>(lm_now_ms() - start_ms_) * 0.001; }

// The order matters: the rules and the extension dictionary are read first because the nested
// stop-words component receives both, and the n-gram model comes before the dictionary because its
// vocabulary is what gets spelled.
void lm_component_t::load_from_archive(const std::string& stem) {
  SONARO_LOG(LOG_INFO) << tag() << "Trying to load from ARC file: '" << path << "'";
  zarc_map_t registry;

  const std::string rules_file = stem + ".gr2sym";
  SONARO_LOG(LOG_INFO) << tag() << "Trying to load graphemes to symbols file: " << rules_file;
  const iof_t rules = registry.open_file(path, rules_file, member_kind_t::gr2sym);
  // Tells that the member opened, not that it parsed: gr2sym can still be null with this true, in
  // which case vocabulary_dictionary falls back to the dictionary files.
  const bool rules_found = is_open(rules);
  if (rules_found) {
    gr2sym = read_gr2sym_list(rules);
    if (gr2sym) {
      SONARO_LOG(LOG_INFO) << tag() << "Graphemes to symbols file is loaded. g2s pair count: " << gr2sym->size();
    } else {
      SONARO_LOG(LOG_INFO) << tag() << "Graphemes to symbols file is not loaded. Please check file: " << rules_file
                           << " from " << path;
    }
  } else {
    SONARO_LOG(LOG_INFO) << tag() << "Graphemes to symbols file not found.";
  }

  // The extension dictionary appends setting names directly to this prefix, so the final slash is
  // needed: a component named "x" reads "components/x/processors/dec/target_lang".
  ext_dict = std::make_shared<lm_ext_dict_t>(config, path, "components/" + name + "/processors/dec/");

  std::vector<phrase_t> stop_words = load_stop_words(stem, path, default_stop_word_weight);
  if (!stop_words.empty()) {
    // The nested component is built from params with stop_words set, so its constructor returns
    // before load_from_archive and the nesting ends at one level. It needs the rules read above,
    // for create_from_params throws without them.
    auto stop_params = std::make_shared<lm_extra_params_t>();
    stop_params->stop_words = true;
    stop_params->fixed = true;
    stop_params->phrases = std::move(stop_words);
    stop_params->gr2sym = gr2sym;
    stop_params->ext_dict = ext_dict;
    stop_component = std::make_shared<lm_component_t>(name + "_stop_words", path, config, stop_params);
  }

  const std::string file = select_binary_model(stem);
  // Having no n-gram model is acceptable only when the rules member was found; this test must
  // precede the one below, which treats a missing model as a failure.
  if (file.empty() && rules_found) {
    become_rules_only(stem, elapsed_seconds());
    return;
  }
  if (file.empty()) {
    SONARO_LOG(LOG_ERROR) << tag() << "file not found: " << stem << ".lm.bin";
    throw model_not_found_exception();
  }
  if (!lm->load_binary_file(path, file)) {
    SONARO_LOG(LOG_ERROR) << tag() << ":" << stem << " load is failed";
    throw model_not_found_exception();
  }
  SONARO_LOG(LOG_INFO) << tag() << "Success";

  std::vector<std::string> skipped;
  // `skipped` comes back filled only on the rules route. The fallback to dictionary files clears
  // it, so the extension below never runs for a dictionary loaded that way.
  const std::shared_ptr<dict_t> dict = vocabulary_dictionary(stem, rules_found, skipped);
  if (!skipped.empty() && ext_dict) {
    SONARO_LOG(LOG_INFO) << tag() << "Trying transform skipped words...";
    extend_skipped(*dict, *ext_dict, skipped);
  }
  finish_tree(dict);
  SONARO_LOG(LOG_INFO) << tag() << "Creating is finished. Time: " << elapsed_seconds() << " sec.";
}

// Tries to spell the vocabulary from the grapheme rules first. If there are no rules, or they
// yield not one word, it starts again with the archive's own dictionary and symbol files.
std::shared_ptr<dict_t> lm_component_t::vocabulary_dictionary(const std::string& stem, bool rules_found,
                                                              std::vector<std::string>& skipped) {
  std::vector<std::string> words;
  collect_words(*lm, words);
  auto dict = std::make_shared<dict_t>();
  if (rules_found) {
    dict->set_gr2sym(gr2sym, true);  // without rules no word is made, and the files are loaded below
    if (dict->create_from_words(words, skipped, true) && dict->words_count() > 0) {
      SONARO_LOG(LOG_INFO) << tag() << "Dict created from LM unigrams. Words count: " << dict->words_count();
      // The dictionary file is an optional addition here: when it cannot be read only the log line
      // is missing, and the words made from the rules stand.
      if (dict->extend_from_file(path, stem + ".dic", skipped, false)) {
        SONARO_LOG(LOG_INFO) << tag() << "Dict extended from dict file. Words count: " << dict->words_count();
      }
      return dict;
    }
  }
  SONARO_LOG(LOG_ERROR) << tag() << "cannot create dict from LM unigrams. Words count: " << dict->words_count()
                        << " Loading dict from model...";
  // The list and the dictionary of the failed attempt go together: keeping either would mix words
  // rejected by the rules with a dictionary that was never built from them.
  skipped.clear();
  dict = std::make_shared<dict_t>();
  dict->load(path, stem + ".dic", stem + ".sym", false, 0);
  SONARO_LOG(LOG_INFO) << tag() << "Dict is loaded from model. Words count: " << dict->words_count();
  return dict;
}

// The last step of both build routes. It reads `lm` for words and scores, so the model must be
// set, and it copies out all that is needed later, since the dictionary is released when the
// caller returns.
void lm_component_t::finish_tree(const std::shared_ptr<dict_t>& dict) {
  std::vector<word_transcription_t> list;
  collect_transcriptions(list, *dict);
  // Counted after any extension of the dictionary, so symbols added by it are included.
  symbols = static_cast<int32_t>(dict->symbol_names.size());
  SONARO_LOG(LOG_INFO) << tag() << "DICT disposing for free memory...";
  lextree = std::make_shared<lextree_t>();
  build_lextree(list);
}

// Returns -1 when the phrase model, the rules or the word list is refused, which the constructor
// turns into an exception. Phrase weights are raised inside `params` itself, so a second call with
// the same object would raise them again.
int lm_component_t::create_from_params(lm_extra_params_t& params, const std::shared_ptr<config_base_t>&) {
  if (!params.gr2sym) throw incorrect_use_exception("create_from_params without base comp model");
  // A stop-words component of another type casts to null and is ignored, leaving stop_component as
  // it was.
  if (auto stop = std::dynamic_pointer_cast<lm_component_t>(params.stop_words_component)) {
    stop_component = std::move(stop);
  }
  if (!params.stop_words) {
    // With the default boosts a phrase of weight 3.0 becomes 4.0 in a fixed model and 5.0 in a
    // free one; stop words keep the weight they came with.
    const float boost = params.fixed ? fixed_phrase_boost : free_phrase_boost;
    for (phrase_t& p : params.phrases) p.weight += boost;
  }
  weighted_phrases_t phrases;
  phrases.reserve(params.phrases.size());
  for (const phrase_t& p : params.phrases) phrases.emplace_back(p.text, p.weight);
  auto model = std::make_shared<multi_arpa_t>();
  if (!model->create_from_phrases(std::move(phrases), params.fixed)) return -1;
  // Must be set before finish_tree, which reads the member and not this local pointer.
  lm = model;

  std::vector<std::string> words;
  collect_words(*lm, words);
  // An empty vocabulary is only logged; the build goes on with an empty word list.
  if (words.empty()) SONARO_LOG(LOG_INFO) << tag() << "WARNING. Empty phrases for activation or change dict.";

  auto dict = std::make_shared<dict_t>();
  // The rules must be in the dictionary before create_from_words, which spells from them; the
  // component keeps them only once the dictionary has accepted them.
  if (!dict->set_gr2sym(params.gr2sym, true)) return -1;
  gr2sym = params.gr2sym;
  std::vector<std::string> skipped;
  if (!dict->create_from_words(words, skipped, true)) return -1;
  if (!skipped.empty() && params.ext_dict) {
    SONARO_LOG(LOG_INFO) << tag() << "Trying transform skipped words...";
    const int64_t started = lm_now_ms();
    extend_skipped(*dict, *params.ext_dict, skipped);
    SONARO_LOG(LOG_INFO) << tag() << "Transforming skipped words is finished. Time: "
                         << static_cast<double>(lm_now_ms() - started) * 0.001 << " sec.";
  }
  finish_tree(dict);
  return 0;
}

// Appends without clearing `out`. Skipped markers shift positions: a vocabulary of "<s>", "cat",
// "dog" gives "cat" at 0 although its id is 1, so a position must not be used as a word id.
void lm_component_t::collect_words(const lm_base_t& model, std::vector<std::string>& out) {
  out.reserve(out.size() + static_cast<std::size_t>(model.vocab_size()));
  for (int id = 0; id < model.vocab_size(); ++id) {
    const std::string& w = model.word(id);
    if (!w.empty() && w[0] == '<') continue;
    out.push_back(w);
  }
}

// Goes through the vocabulary by id again, because the tree needs each word's model id. A marker
// skipped by collect_words enters only if the dictionary happens to hold it.
void lm_component_t::collect_transcriptions(std::vector<word_transcription_t>& out, const dict_t& dict) const {
  SONARO_LOG(LOG_INFO) << tag() << "LexTree: getting word transcriptions...";
  const lm_context_t empty = kLmEmptyContext;
  lm_context_t next;
  int order = 0;
  // Room for one entry per word; a word with several pronunciations adds more, and the vector then
  // grows.
  out.reserve(static_cast<std::size_t>(lm->vocab_size()));
  for (int id = 0; id < lm->vocab_size(); ++id) {
    std::string word = lm->word(id);
    if (!word.empty() && word.find('_') != std::string::npos) continue;
    // Changes the local copy only; the lookup relies on dictionary keys being upper-case, so "cat"
    // is searched as "CAT".
    utf8_to_upper(word);
    const int entry = dict.find_word(word);
    if (entry < 0) continue;
    // Scoring from the empty context gives the unigram score; `next` and `order` are outputs the
    // call requires and are not used. A word with three pronunciations yields three entries
    // sharing this id and score.
    const float s = lm->score(empty, id, next, order);
    for (const auto& sequence : dict.entries[static_cast<std::size_t>(entry)].second) out.push_back({sequence, id, s});
  }
}

// Params of another kind cast to null, and the constructor treats that as having none: it goes
// straight to the archive.
std::shared_ptr<model_component_t> make_lm_component(const std::string& name, const std::string& path,
                                                     std::shared_ptr<config_base_t> config,
                                                     std::shared_ptr<component_extra_params_t> params) {
  return std::make_shared<lm_component_t>(name, path, std::move(config),
                                          std::dynamic_pointer_cast<lm_extra_params_t>(std::move(params)));
}

SONARO_PROFILE_END
}  // namespace sonaro
