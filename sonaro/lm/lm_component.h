#pragma once
// Language-model component (type "dec"): the n-gram model a decoder searches,
// the subword dictionary that spells its words, an optional stop-words
// component, and the lexical tree over the spellings of the vocabulary.
//
// Built in one of three ways by the constructor: loaded from the model
// archive (stem `lm_name`: ".bpe", ".stop_words", then ".lm.bin" or
// ".arpa.bin"), from weighted phrases (`from_phrases`, reusing the base
// component's dictionary and stop words), or as a stop-words model
// (`stop_words`). Complete when the constructor returns and read-only
// afterwards: the decoders of every worker read the public members at once,
// without locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/lm_component_parts.h"
#include "sonaro/core/model_component.h"
#include "sonaro/lm/bpe_dict.h"
#include "sonaro/lm/lextree.h"
#include "sonaro/lm/lm_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_component_t : public model_component_t, public lm_component_parts_t {
 public:
  // Builds the whole component or throws: incorrect_use_exception when a
  // phrase or stop-words model cannot be built or when the archive path has
  // no parameters; model_not_found_exception for a missing ".bpe" or an
  // unreadable binary model; the vocabulary extension's own exceptions
  // (configured under "components/<name>/processors/ext_dict/", see
  // lm_ext_dict.h). A missing n-gram model is no error (lm_kind -1, no lm,
  // no tree).
  lm_component_t(std::string name, std::string path, std::shared_ptr<config_base_t> config,
                 std::shared_ptr<lm_extra_params_t> params);
  ~lm_component_t() override;

  std::string tag() const override { return "LM/" + name + ": "; }
  int kind() const override { return 2; }
  // What a component built from phrases for this one reuses.
  std::shared_ptr<dict_base_t> subword_dictionary() const override { return dict; }
  std::shared_ptr<model_component_t> stop_words_component() const override { return stop_component; }

  // Phrase or stop-words model from `params`: 0, -1 when the model cannot
  // be built, -10 without a dictionary.
  int create_from_params(const lm_extra_params_t& params);
  // The stop words of the member `stem` + ".stop_words" of the archive at
  // `archive_path` with their counts (default_count where a line gives none
  // or one that does not parse); empty when the member is missing.
  std::vector<phrase_t> load_stop_words(const std::string& stem, const std::string& archive_path);
  // One entry per spelling of every vocabulary word the dictionary can
  // spell, with the word's unigram score; special words ("<...") and words
  // holding "_" are left out.
  void get_word_transcriptions(std::vector<word_transcription_t>& out);
  // Builds and optimises `lextree` from the list.
  void build_lextree(const std::vector<word_transcription_t>& list);

  // Destroyed in reverse order: stop words, dictionary, model, tree.
  std::shared_ptr<lextree_t> lextree;  // empty without an n-gram model
  std::shared_ptr<lm_base_t> lm;       // multi_arpa_t or fixed_arpa_t; empty without a model file
  std::shared_ptr<bpe_dict_t> dict;
  std::shared_ptr<lm_component_t> stop_component;  // may be empty
  float fixed_bonus = 1.0f;    // added to each phrase weight with the fixed flag
  float phrase_bonus = 2.0f;   // added to each phrase weight without it
  float default_count = 1.0f;  // count of a stop word whose line gives none
  // 0 loaded from the archive, 1 built from phrases, 2 stop words, -1 no
  // n-gram model file found.
  int32_t lm_kind = 0;

 private:
  void load_from_archive(const std::string& stem);
  double elapsed_seconds() const;

  int64_t start_ms_ = 0;
};

// The "dec" creator: the parameters cast to lm_extra_params_t (empty when of
// another kind).
std::shared_ptr<model_component_t> make_lm_component(const std::string& name, const std::string& path,
                                                     std::shared_ptr<config_base_t> config,
                                                     std::shared_ptr<component_extra_params_t> params);

SONARO_PROFILE_END
}  // namespace sonaro
