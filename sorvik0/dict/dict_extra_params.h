#pragma once
// What a "dict" component of the legacy generation is made from.

#include <memory>
#include <string>

#include "sonaro/core/model_component.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_extra_params_t : public component_extra_params_t {
 public:
  // A language-model component whose vocabulary the dictionary is built
  // from by its grapheme rules; empty: the dictionary files are loaded.
  std::shared_ptr<model_component_t> lm_component;
  // Base name of the files: + ".dic" the word list, + ".sym" the default
  // symbol file.
  std::string dict_name;
  // Symbol file instead of dict_name + ".sym"; a name holding "gr2sym" is
  // read as a grapheme-to-symbol list.
  std::string sym_file;
  // Word-end marking ("_E" symbols) when loading from the files.
  bool mark_end = false;
};

SONARO_PROFILE_END
}  // namespace sonaro
