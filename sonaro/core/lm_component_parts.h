#pragma once
// What a language-model component shares with the components derived from
// it: its subword dictionary and its stop-words language model. The engine
// reaches them through this interface when it creates a component from
// phrases, so it need not depend on the language-model module.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_base_t;
class model_component_t;
#if SONARO_LEGACY
class lm_ext_dict_t;
#endif

class lm_component_parts_t {
 public:
  virtual ~lm_component_parts_t() = default;
  // Any may be empty.
#if SONARO_LEGACY
  // The legacy generation's words are spelled by grapheme rules, extended
  // by its own extension dictionary.
  virtual std::shared_ptr<std::vector<std::pair<char16_t, std::string>>> grapheme_rules() const = 0;
  virtual std::shared_ptr<lm_ext_dict_t> extension_dictionary() const = 0;
#else
  virtual std::shared_ptr<dict_base_t> subword_dictionary() const = 0;
#endif
  virtual std::shared_ptr<model_component_t> stop_words_component() const = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
