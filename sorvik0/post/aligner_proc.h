#pragma once
// Forced alignment ("aligner") of the legacy generation: the reference is
// spelled by the pronunciation dictionary of the request's language model.
// The alignment reads odd ids as word ends, so the dictionary must number
// every symbol's word-end twin right after it, and each word's last symbol
// is aligned as its twin: a dictionary built from a language model marks
// only the words its rules spell, not those of its word list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/postproc/aligner_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_t;

class aligner_proc_t : public aligner_base_t {
 public:
  using aligner_base_t::aligner_base_t;
  ~aligner_proc_t() override;

  std::shared_ptr<dict_t> dict;  // empty until a binding finds one

 protected:
  // With word-end marking on, for loading from the files.
  std::shared_ptr<component_extra_params_t> dictionary_params(const std::string& lmodel,
                                                              std::shared_ptr<model_component_t> lm) override;
  // False for a component that is no pronunciation dictionary, or one
  // without word-end twins (such as one loaded unmarked for another user).
  bool bind_dictionary(const std::string& lm_name, const std::shared_ptr<model_component_t>& component) override;
  // Word by word through the dictionary (words it spells as nothing, such as
  // "<...>" ones of a marking dictionary, close nothing). Throws
  // incorrect_use_exception without a dictionary; malformed UTF-8 gives no
  // ids (logged), so nothing is written.
  std::vector<int32_t> symbol_ids(const std::string& text, std::vector<std::string>& words) override;
};

// True when every id of `dict` from 2 on is odd exactly when its symbol is
// a word-final ("_E") one, and each odd one is the twin of the id before it.
bool dict_marks_word_ends(const dict_t& dict);

SONARO_PROFILE_END
}  // namespace sonaro
