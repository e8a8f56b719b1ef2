#pragma once
// The language-aware vocabulary extension of a language-model component: the
// spoken variants, in the target language, of words the BPE model cannot
// spell: numbers and number-letter mixtures (numbers-to-words), e-mail and
// web addresses (spelled with their symbols' names), hyphenated compounds
// piece by piece, and words of other languages (per-language word lists,
// else a transliteration network).
//
// Built once per component and shared by every pipeline of the model, and by
// the components later created from phrases for it, possibly on several
// threads at once: every word transformation and clear() run under one mutex
// (the networks are not safe for concurrent use); transcribe itself reads only
// fields that never change after construction.
//
// Every variant is blank-separated words; the exact blanks are part of the
// result (callers treat runs of blanks as one separator).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sonaro/core/current_generation_only.h"
#include "sonaro/lm/lm_ext_dict_base.h"
#include "sonaro/lm/lm_lang2lang.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class config_base_t;
class transforms_dict_t;
class transforms_regex_t;
class text_transformer_t;

class lm_ext_dict_t : public lm_ext_dict_base_t {
 public:
  // More variants than this for one word are dropped, with an INFO warning
  // naming the word: client phrase lists could otherwise multiply variants
  // (two per symbol, the product over compound pieces) beyond memory.
  static constexpr std::size_t max_word_variants = 1024;

  // Reads its settings under `prefix` (ends with "/") of `config`, its files
  // from the archive `path`. Throws incorrect_use_exception when the
  // numbers-to-words dictionary loads for a target language without a
  // transformer, or for a "max_len" below 1; std::invalid_argument /
  // std::out_of_range for a "max_len" that is no int. Missing files only log.
  lm_ext_dict_t(std::shared_ptr<config_base_t> config, std::string path, std::string prefix);
  ~lm_ext_dict_t() override;

  word_transform_t transcribe(std::string word) override;
  int32_t size() override { return 0; }
  // Empties the cache (back to 8 buckets).
  void clear() override;

  // The cached transformation of one word. Takes the mutex.
  word_transform_t transform_word(std::string word);
  // Variants of a word mixing digits, symbols and letters. Mutex held.
  std::vector<std::string> num_lit_combo(std::string word);
  // Network transliteration of one token; empty when there is none. Mutex held.
  std::string lang2lang_translit(const lang2lang_t& record, const std::string& token);

  int32_t target_lang = 1;
  std::vector<int32_t> support_langs;
  std::map<int32_t, lang2lang_t> lang2lang;
  std::shared_ptr<transforms_dict_t> transforms_dict;         // never empty
  std::shared_ptr<transforms_regex_t> regexes;                // never empty
  std::shared_ptr<text_transformer_t> email;                  // empty unless the dictionary loaded
  std::shared_ptr<text_transformer_t> num2words;              // empty unless the dictionary loaded
  std::unordered_map<std::string, word_transform_t> cache;    // keyed by the exact word

 private:
  word_transform_t transform_word_locked(const std::string& word);
  // The first transformation among the word lists, in ascending language
  // order, that found the word (code not 0, parts not empty).
  bool word_list_hit(const std::string& word, word_transform_t& hit) const;
  std::vector<std::string> number_words(const std::string& digits) const;
  void transliterate(word_transform_t& r, const std::string& word);
  void load_lang2lang(const std::shared_ptr<config_base_t>& config, const std::string& path,
                      const std::string& prefix);

  std::mutex mutex;
};

// Every element of `b` (outer, in order) with every element of `a` (inner):
// x + " " + y; `a` itself when either is empty. At most `limit` results,
// the first ones in that order; `truncated` tells whether any were dropped.
std::vector<std::string> combine_variants(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                          std::size_t limit, bool& truncated);
std::vector<std::string> combine_variants(const std::vector<std::string>& a, const std::vector<std::string>& b);

SONARO_PROFILE_END
}  // namespace sonaro
