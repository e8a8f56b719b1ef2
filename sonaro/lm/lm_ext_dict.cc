/*
 * Sets up what extends a dictionary with words it lacks: e-mail and number transformers for the
 * target language, and a lang2lang record for each supported source language that has usable data.
 * The pieces are optional, and a missing one is logged and left empty rather than failing the
 * component. The constructor works in dependency order: target language and regexes first, then
 * the transformers, then the language records that consult both. The cache starts empty and is
 * reset under the mutex.
 */
#include "sonaro/lm/lm_ext_dict.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/lm/bpe_dict.h"
#include "sonaro/lm/lm_ext_lang_list.h"
#include "sonaro/lm/lm_ext_settings.h"
#include "sonaro/lm/lm_ext_simple.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/text/email_url_detector.h"
#include "sonaro/text/num2words.h"
#include "sonaro/text/text_lang.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_regex.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

constexpr std::size_t ext_cache_buckets = 8;

// The result of get_value is ignored, so a key it does not fill reads as empty text, and the
// member name built from it is then just the suffix.
std::string value_or_empty(const config_base_t& config, const std::string& key) {
  std::string text;
  config.get_value(key, text);
  return text;
}

// The network half of a language's record; throws model_not_found_exception
// when a BPE model, the network file or its layers are missing.
void load_translit_network(lang2lang_t& record, const std::shared_ptr<config_base_t>& config,
                           const std::string& path, const std::string& base) {
  const std::string in = value_or_empty(*config, base + "in_model") + ".bpe";
  const std::string out = value_or_empty(*config, base + "out_model") + ".bpe";
  auto in_model = std::make_shared<bpe_dict_t>(path, in, nullptr, 0.0f);
  auto out_model = std::make_shared<bpe_dict_t>(path, out, nullptr, 0.0f);
  std::shared_ptr<dnet_base_t> nn;
  make_dnet(nn, 0);
  nn->set_threads(1);
  const std::string net_name = config->get_string(base + "nn", "");
  const int max_len = read_stoi_int_setting(*config, kLmExtSettings, base + "max_len", 15);
  auto params = std::make_shared<dnet_extra_params_t>(net_name);
  auto component = std::make_shared<dnet_cache_t>("l2l_nn_cache", path, config, params);
  if (!nn->set_model(component)) throw model_not_found_exception();
  // The record is filled only after everything has loaded, so an exception above leaves it holding
  // just its dictionary.
  record.nn = std::move(nn);
  record.in_model = std::move(in_model);
  record.out_model = std::move(out_model);
  record.max_len = max_len;
}

}  // namespace

lm_ext_dict_t::lm_ext_dict_t(std::shared_ptr<config_base_t> config, std::string path, std::string prefix) {
  // At a load factor of 1, eight buckets take eight entries before the table has to grow.
  cache.max_load_factor(1.0f);
  cache.rehash(ext_cache_buckets);
  // Must precede the first use of config below; this is a hard error, unlike missing data.
  if (!config) throw incorrect_use_exception("LM comp extending: no configuration");

  std::string target_tag;
  // Without the key, target_lang keeps the value it was initialised with.
  if (config->get_value(prefix + "target_lang", target_tag)) lang_from_name(target_tag, target_lang);
  regexes = std::make_shared<transforms_regex_t>();

  transforms_dict = std::make_shared<transforms_dict_t>();
  // Both transformers need the morpheme dictionary, so a failed load leaves email and num2words
  // empty. The language records below are still loaded.
  if (transforms_dict->load(path, config->get_string(prefix + "morphems_dict", ""))) {
    email = std::make_shared<email_url_detector_t>(regexes, transforms_dict);
    num2words = make_num2words_transformer(target_lang, regexes, transforms_dict);
  } else {
    SONARO_LOG(LOG_INFO) << "WARNING: LM comp extending: morphems file not found for lang: " << lang_name(target_lang);
  }

  support_langs = get_lang_list(*config, prefix + "support_langs", {});
  // Reads support_langs, regexes and target_lang, so all three must be set by now.
  load_lang2lang(config, path, prefix);

  SONARO_LOG(LOG_INFO) << "LM comp extending is initialized for lang: " << lang_name(target_lang);
  if (email || num2words) {
    SONARO_LOG(LOG_INFO) << "LM comp extending: supported features: " << (email ? "email" : "")
                         << (num2words ? ", num2words" : "");
  } else {
    SONARO_LOG(LOG_INFO) << "WARNING: LM comp extending: no supported features";
  }
  std::string langs;
  for (const auto& [lang, record] : lang2lang) langs += lang_name(lang) + " ";
  if (!langs.empty()) {
    SONARO_LOG(LOG_INFO) << "LM comp extending: supported lang2lang processors: " << langs;
  } else {
    SONARO_LOG(LOG_INFO) << "WARNING: LM comp extending: Extending from another languages by lang2lang is not "
                            "suppoprted. Target LANG "
                         << lang_name(target_lang);
  }
}

lm_ext_dict_t::~lm_ext_dict_t() = default;

void lm_ext_dict_t::load_lang2lang(const std::shared_ptr<config_base_t>& config, const std::string& path,
                                   const std::string& prefix) {
  for (const int32_t lang : support_langs) {
    // A language whose words the regexes cannot detect is skipped before its files are opened.
    if (!regexes->lang_words.count(lang)) {
      SONARO_LOG(LOG_ERROR) << "LM comp extending: lang2lang regexes lang detector not found for lang: "
                            << lang_name(lang);
      continue;
    }
    const std::string base = prefix + lang_name(lang) + "/";
    lang2lang_t record;
    // Loaded outside the try block because the dictionary alone can carry the record when the
    // network is missing.
    record.dict = std::make_shared<lm_ext_simple_t>(path, value_or_empty(*config, base + "dict") + ".dic");
    try {
      // Only model_not_found_exception leads to the fallback; other exceptions leave the
      // constructor.
      load_translit_network(record, config, path, base);
    } catch (const model_not_found_exception&) {
      SONARO_LOG(LOG_INFO) << "WARNING: LM comp extending: lang2lang bpe models or nn not found for lang: "
                           << lang_name(lang) << " to " << lang_name(target_lang);
      // With neither network nor dictionary entries the language gets no record. With entries it
      // is kept without a network, and 15 matches the default of max_len. For example, a language
      // with a filled ".dic" but no ".bpe" still ends up in lang2lang.
      if (record.dict->size() == 0) continue;
      record = lang2lang_t{record.dict, nullptr, nullptr, nullptr, 15};
    }
    // A language listed twice is loaded twice, and the later record replaces the earlier.
    lang2lang[lang] = std::move(record);
  }
}

void lm_ext_dict_t::clear() {
  std::lock_guard<std::mutex> lock(mutex);
  // Swapping with a temporary releases the bucket array too, which clear() on the map need not do.
  // The old contents are destroyed while the lock is held, and the fresh map then gets the
  // constructor's settings again.
  std::unordered_map<std::string, word_transform_t>().swap(cache);
  cache.max_load_factor(1.0f);
  cache.rehash(ext_cache_buckets);
}

SONARO_PROFILE_END
}  // namespace sonaro
