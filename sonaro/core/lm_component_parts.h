#pragma once
// What a language-model component shares with the components derived from
// it: its subword dictionary and its stop-words language model. The engine
// reaches them through this interface when it creates a component from
// phrases, so it need not depend on the language-model module.

#include <memory>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_base_t;
class model_component_t;

class lm_component_parts_t {
 public:
  virtual ~lm_component_parts_t() = default;
  // Either may be empty.
  virtual std::shared_ptr<dict_base_t> subword_dictionary() const = 0;
  virtual std::shared_ptr<model_component_t> stop_words_component() const = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
