#pragma once
// What the shared decoders and processors read of a language-model
// component ("dec"), whichever generation built it: its n-gram model, the
// lexical tree over its words' acoustic units, how it was built, its
// stop-words companion, and the blank unit and unit count of the network
// it is searched against. The current generation's lm_component_t spells
// its words with a subword dictionary; the legacy one
// (sorvik0/lm/lm_component.h) with a pronunciation dictionary it drops
// after building. Read-only once built, by every worker without locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/lm_component_parts.h"
#include "sonaro/core/model_component.h"
#include "sonaro/lm/lextree.h"
#include "sonaro/lm/lm_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_component_base_t : public model_component_t, public lm_component_parts_t {
 public:
  using model_component_t::model_component_t;
  ~lm_component_base_t() override;

  std::string tag() const override { return "LM/" + name + ": "; }
  int kind() const override { return 2; }
  std::shared_ptr<model_component_t> stop_words_component() const override { return stop_component; }

  // The network output index a decoder takes as the blank unit.
  virtual int32_t blank_id() const = 0;
  // Acoustic units the words are spelled with; the network's output width
  // must equal it. 0 when the component has none.
  virtual int32_t symbol_count() const = 0;

  // The stop words of the member `stem` + ".stop_words" of the archive at
  // `archive_path` with their counts (`default_count` where a line gives
  // none or one that does not parse); empty when the member is missing.
  std::vector<phrase_t> load_stop_words(const std::string& stem, const std::string& archive_path,
                                        float default_count);
  // Makes `lm` empty, of the kind the archive holds for `stem`: multi_arpa_t
  // for ".lm.bin", else fixed_arpa_t for ".arpa.bin". The member's name, or
  // empty (and no `lm`) when the archive has neither.
  std::string select_binary_model(const std::string& stem);
  // A component without n-gram model: lm_kind -1, logged with the time taken.
  void become_rules_only(const std::string& stem, double elapsed_seconds);
  // Builds and optimises `lextree` (made by the caller) from the list.
  void build_lextree(const std::vector<word_transcription_t>& list);

  std::shared_ptr<lextree_t> lextree;  // empty without an n-gram model
  std::shared_ptr<lm_base_t> lm;       // multi_arpa_t or fixed_arpa_t; empty without a model file
  std::shared_ptr<lm_component_base_t> stop_component;  // may be empty
  // 0 loaded from the archive, 1 built from phrases, 2 stop words, -1 no
  // n-gram model file found.
  int32_t lm_kind = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
