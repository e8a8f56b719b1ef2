/*
 * Sets up and tears down the extension dictionary, deciding which kinds of word it can transform.
 * The constructor reads the target language, then the regexes, then the transformers that need
 * them, and last the per-language processors. A missing optional resource leaves a null pointer or
 * an absent map entry, and the word transformations test for these to pick their path. A malformed
 * setting instead ends construction with an exception.
 */
#include "sorvik0/lm/lm_ext_dict.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model_component.h"
#include "sonaro/lm/lm_ext_lang_list.h"
#include "sonaro/lm/lm_ext_settings.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/text/email_url_detector.h"
#include "sonaro/text/num2words.h"
#include "sonaro/text/text_lang.h"
#include "sonaro/text/text_transformer.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_regex.h"
#include "sonaro/core/profile.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/dict_cache.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// A per-language count; a text that is no number names its key instead of
// leaving as a bare conversion failure, one outside its range is refused by
// its declaration.
int32_t positive_setting(const config_base_t& config, const std::string& key, int32_t fallback) {
  try {
    // Only the conversion failure is caught; whatever else the reader throws, such as a refusal of
    // an out-of-range value, passes through unchanged.
    return read_stoi_int_setting(config, kLegacyLmExtSettings, key, fallback);
  } catch (const std::invalid_argument& e) {
    std::string text;
    // Read again as text so that the log and the exception can quote it: an "nthread" of "two" is
    // reported with its full key and the word itself.
    config.get_value(key, text);
    SONARO_LOG(LOG_ERROR) << "LM comp extending: " << key << " is not a number: '" << text << "'";
    throw incorrect_use_exception("LM comp extending: " + key + " is not a number: '" + text + "' (" + e.what() +
                                  ")");
  }
}

}  // namespace

lm_ext_dict_t::lm_ext_dict_t(std::shared_ptr<config_base_t> config, std::string path, std::string prefix) {
  if (!config) throw incorrect_use_exception("LM comp extending: no configuration");
  std::string target_tag;
  // Without this setting target_lang keeps its initial value of 1.
  if (config->get_value(prefix + "target_lang", target_tag)) lang_from_name(target_tag, target_lang);
  // Created before the detector, the number transformer and load_processors, all of which use it.
  regexes = std::make_shared<transforms_regex_t>();

  auto morphems = std::make_shared<transforms_dict_t>();
  // Both transformers depend on this dictionary, so they are present or absent together after
  // loading; later code tests the pointers instead of a separate flag.
  if (morphems->load(path, config->get_string(prefix + "morphems_dict", ""))) {
    email_detector = std::make_shared<email_url_detector_t>(regexes, morphems);
    num2words = make_num2words_transformer(target_lang, regexes, morphems);
  } else {
    SONARO_LOG(LOG_INFO) << "WARNING: LM comp extending: morphems file not found for lang: " << lang_name(target_lang);
  }

  // Must precede load_processors, which loops over this list. Languages that fail to load stay
  // listed here but get no entry in l2l_processors.
  support_langs = get_lang_list(*config, prefix + "support_langs", {});
  load_processors(config, path, prefix);

  SONARO_LOG(LOG_INFO) << "LM comp extending is initialized for lang: " << lang_name(target_lang);
  if (email_detector || num2words) {
    SONARO_LOG(LOG_INFO) << "LM comp extending: supported features: " << (email_detector ? "email" : "")
                         << (num2words ? ", num2words" : "");
  } else {
    SONARO_LOG(LOG_INFO) << "WARNING: LM comp extending: no supported features";
  }
  if (!l2l_processors.empty()) {
    std::string tags;
    for (const auto& [lang, processor] : l2l_processors) tags += lang_name(lang) + " ";
    SONARO_LOG(LOG_INFO) << "LM comp extending: supported lang2lang processors: " << tags;
  } else {
    SONARO_LOG(LOG_INFO)
        << "WARNING: LM comp extending: Extending from another languages by lang2lang is not suppoprted. Target LANG "
        << lang_name(target_lang);
  }
}

lm_ext_dict_t::~lm_ext_dict_t() {
  // Cached records and the transformers are released before the regexes that the transformers were
  // given.
  cache.clear();
  num2words.reset();
  email_detector.reset();
  regexes.reset();
  l2l_processors.clear();
  support_langs.clear();
}

// Each language is assembled in a local processor and stored only at the end, so any `continue`
// leaves no half-built entry in the map. Skipping covers a network that is missing or refused and
// a language without a word detector; other failures leave the constructor as exceptions.
void lm_ext_dict_t::load_processors(const std::shared_ptr<config_base_t>& config, const std::string& path,
                                    const std::string& prefix) {
  for (const int32_t lang : support_langs) {
    const std::string base = prefix + lang_name(lang) + "/";
    l2l_processor_t processor;
    const int32_t threads = positive_setting(*config, base + "nthread", 1);
    // Read before the network is looked for, so a bad value is refused even without one.
    const int32_t max_len = positive_setting(*config, base + "l2l_max_len", 15);
    make_dnet(processor.net, 0);
    processor.net->set_threads(threads);
    processor.name = config->get_string(base + "l2l_name", "");
    try {
      auto net_params = std::make_shared<dnet_extra_params_t>(processor.name);
      // A missing network is an expected case, so only model_not_found_exception is caught. The
      // dictionary is loaded outside this try: its exceptions are not mistaken for an unavailable
      // language.
      auto component = std::make_shared<dnet_cache_t>("l2l_nn_cache", path, config, net_params);
      if (!processor.net->set_model(component)) {
        SONARO_LOG(LOG_ERROR) << "LM comp extending: lang2lang is not loaded";
        continue;
      }
    } catch (const model_not_found_exception&) {
      SONARO_LOG(LOG_INFO) << "WARNING: LM comp extending: lang2lang nn not found for lang: " << lang_name(lang)
                           << " to " << lang_name(target_lang);
      continue;
    }
    processor.max_len = max_len;
    auto dict_params = std::make_shared<dict_extra_params_t>();
    dict_params->dict_name = processor.name;
    // Without a "gr2sym" setting the symbol file is "news.gr2sym".
    dict_params->sym_file = config->get_string(base + "gr2sym", "news") + ".gr2sym";
    dict_params->mark_end = false;
    // The cache object is a temporary that ends with this statement; the shared pointer kept in
    // the processor holds the dictionary afterwards.
    processor.dict = dict_cache_t("l2l_dict_cache", path, config, dict_params).dict;
    // transliterate calls lang_words.at(lang) for each stored language, which throws for a missing
    // key, so a language without a detector must not reach the map.
    if (regexes->lang_words.count(lang) == 0) {
      SONARO_LOG(LOG_ERROR) << "LM comp extending: lang2lang regexes lang detector not found for lang: "
                            << lang_name(lang);
      continue;
    }
    // The map is ordered by language number, and that order decides which language is tried first
    // when words are transformed.
    l2l_processors[lang] = std::move(processor);
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
