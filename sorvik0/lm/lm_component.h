#pragma once
// The legacy generation's language-model component (type "dec"): an
// n-gram model and the lexical tree over its words' acoustic symbols. The
// words are spelled by a pronunciation dictionary built from the model's
// grapheme rules (".gr2sym") or loaded from its ".dic"/".sym" files; words
// the dictionary cannot spell go through the extension dictionary. The
// dictionary is dropped once the tree is built.
//
// Built in one of four ways by the constructor (lm_kind): loaded from the
// archive (0), from weighted phrases reusing a base component's rules and
// extension (1), as a stop-words model (2), or grapheme rules only, when the
// archive has no n-gram model (-1). Read-only afterwards, by every worker's
// decoders at once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/lm/lm_component_base.h"
#include "sonaro/core/profile.h"
#include "sorvik0/dict/gr2sym_list.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_t;
class lm_ext_dict_t;

class lm_component_t : public lm_component_base_t {
 public:
  // Builds the whole component or throws: incorrect_use_exception when a
  // phrase or stop-words model cannot be built; model_not_found_exception
  // when the archive has neither n-gram model nor grapheme rules, or the
  // model does not load; the dictionaries' own exceptions.
  lm_component_t(std::string name, std::string path, std::shared_ptr<config_base_t> config,
                 std::shared_ptr<lm_extra_params_t> params);
  ~lm_component_t() override;

  std::shared_ptr<gr2sym_list_t> grapheme_rules() const override { return gr2sym; }
  std::shared_ptr<lm_ext_dict_t> extension_dictionary() const override { return ext_dict; }
  int32_t blank_id() const override { return blank_symbol; }
  int32_t symbol_count() const override { return symbols; }

  // Phrase or stop-words model from `params`: 0 done, -1 failed. Throws
  // incorrect_use_exception without grapheme rules in `params`.
  int create_from_params(lm_extra_params_t& params, const std::shared_ptr<config_base_t>& config);
  // Appends every word of `model` not beginning with "<".
  static void collect_words(const lm_base_t& model, std::vector<std::string>& out);
  // One entry per symbol sequence of every vocabulary word the dictionary
  // holds (upper-cased), with the word's unigram score; words holding "_"
  // are left out.
  void collect_transcriptions(std::vector<word_transcription_t>& out, const dict_t& dict) const;

  std::shared_ptr<gr2sym_list_t> gr2sym;     // empty when the archive has none
  std::shared_ptr<lm_ext_dict_t> ext_dict;   // set only when loaded from the archive
  // The data members the decoders read; named apart from the base's
  // virtual blank_id() and symbol_count() that return them.
  int32_t blank_symbol = 0;
  int32_t aux_id = 0;
  int32_t symbols = 0;  // symbol inventory of the dictionary that spelled the words
  float fixed_phrase_boost = 1.0f;
  float free_phrase_boost = 2.0f;
  float default_stop_word_weight = 1.0f;

 private:
  void load_from_archive(const std::string& stem);
  // The dictionary that spells the loaded model's words; `skipped` gets the
  // words it could not.
  std::shared_ptr<dict_t> vocabulary_dictionary(const std::string& stem, bool rules_found,
                                                std::vector<std::string>& skipped);
  void finish_tree(const std::shared_ptr<dict_t>& dict);
  double elapsed_seconds() const;

  int64_t start_ms_ = 0;
};

// The "dec" creator of the legacy component factory: the parameters cast to
// lm_extra_params_t (empty when of another kind).
std::shared_ptr<model_component_t> make_lm_component(const std::string& name, const std::string& path,
                                                     std::shared_ptr<config_base_t> config,
                                                     std::shared_ptr<component_extra_params_t> params);

SONARO_PROFILE_END
}  // namespace sonaro
