#pragma once
// The legacy generation's language-model extension dictionary: spoken
// variants, in the target language's letters, of vocabulary words the
// pronunciation dictionary cannot spell: numbers and letter-digit mixtures
// (numbers-to-words), e-mail and web addresses, compounds part by part, and
// words of other supported languages (their word lists, else a
// transliteration network).
//
// Built once by a language-model component loaded from the archive and
// shared with the components later made from phrases for it, which may be
// built on several threads at once: transform_words runs under one mutex,
// since it fills the cache and the languages' dictionaries and the networks
// are not safe for concurrent use.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sonaro/text/text_word_transform.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class config_base_t;
class dict_t;
class dnet_base_t;
class email_url_detector_t;
class text_transformer_t;
class transforms_regex_t;

// Transliteration from one supported language into the target language.
struct l2l_processor_t {
  std::shared_ptr<dnet_base_t> net;  // grapheme ids to target symbol ids
  std::string name;                  // the "l2l_name" setting
  std::shared_ptr<dict_t> dict;      // the language's words, graphemes and target symbols
  int32_t max_len = 15;              // grapheme ids per network pass
};

class lm_ext_dict_t {
 public:
  // A compound's variants are the product of its parts' variants; client
  // phrase lists could multiply them beyond memory, so more than this many
  // for one word are dropped (INFO warning naming the word).
  static constexpr std::size_t max_word_variants = 1024;

  // Reads its settings under `prefix` (ends with "/") of `config`, its files
  // from the archive `path`. Throws incorrect_use_exception for a
  // per-language "nthread" or "l2l_max_len" that is no positive number, or
  // when the numbers-to-words dictionary loads for a target language
  // without a transformer; the languages' dictionary files' own exceptions.
  // A missing numbers-to-words dictionary or transliteration network only
  // logs.
  lm_ext_dict_t(std::shared_ptr<config_base_t> config, std::string path, std::string prefix);
  ~lm_ext_dict_t();
  lm_ext_dict_t(const lm_ext_dict_t&) = delete;
  lm_ext_dict_t& operator=(const lm_ext_dict_t&) = delete;

  // One record per word, in input order. A word of several parts (split at
  // "_", blank and "-") gets every combination of its parts' variants,
  // each part followed by one blank, part 0 varying fastest.
  std::vector<word_transform_t> transform_words(std::vector<std::string> words);

  int32_t target_lang = 1;
  std::vector<int32_t> support_langs;
  std::map<int32_t, l2l_processor_t> l2l_processors;
  std::shared_ptr<transforms_regex_t> regexes;            // never empty
  std::shared_ptr<email_url_detector_t> email_detector;   // empty unless the dictionary loaded
  std::shared_ptr<text_transformer_t> num2words;          // empty unless the dictionary loaded
  std::unordered_map<std::string, word_transform_t> cache;

 private:
  word_transform_t transform_word(const std::string& word);
  std::string num_lit_combo(const std::string& token);
  std::string l2l_transliterate(const std::string& word, l2l_processor_t& processor);
  void transliterate(word_transform_t& record, bool& from_dict);
  void load_processors(const std::shared_ptr<config_base_t>& config, const std::string& path,
                       const std::string& prefix);

  std::mutex mutex_;
};

// Every combination of one variant per part, each part followed by one
// blank: combination k takes variant (k div (n(0) x .. x n(i-1))) mod n(i)
// of part i, so part 0 varies fastest. None when a part has none. At most
// `limit`, the first ones; `truncated` tells whether any were dropped.
std::vector<std::string> combine_part_variants(const std::vector<std::vector<std::string>>& variants,
                                               std::size_t limit, bool& truncated);

SONARO_PROFILE_END
}  // namespace sonaro
