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

  // Makes the request's dictionary component with word-end marks; true when
  // the model holds it afterwards.
  bool load_model(std::string component_path, const rec_params_t& names) override;
  // Binds the dictionary of the first language model loaded from the
  // archive, then set_params with the model's configuration. False when its
  // dictionary component is missing (or cannot be made), of another kind, or
  // has no word-end twins.
  bool set_model(const rec_params_t& names) override;

  std::shared_ptr<dict_t> dict;  // empty until a binding finds one

 protected:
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
