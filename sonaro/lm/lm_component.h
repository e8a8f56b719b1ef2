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

#include "sonaro/core/current_generation_only.h"
#include "sonaro/lm/bpe_dict.h"
#include "sonaro/lm/lm_component_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_component_t : public lm_component_base_t {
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

  // What a component built from phrases for this one reuses (with the
  // stop words).
  std::shared_ptr<dict_base_t> subword_dictionary() const override { return dict; }
  // The subword dictionary's pad id and vocabulary; 0 and 0 without one.
  int32_t blank_id() const override { return dict ? dict->pad_id() : 0; }
  int32_t symbol_count() const override { return dict ? dict->vocab_size() : 0; }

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

  // Released in order: stop words, dictionary, then the base's model and tree.
  std::shared_ptr<bpe_dict_t> dict;
  float fixed_bonus = 1.0f;    // added to each phrase weight with the fixed flag
  float phrase_bonus = 2.0f;   // added to each phrase weight without it
  float default_count = 1.0f;  // count of a stop word whose line gives none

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
