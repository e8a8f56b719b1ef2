#pragma once
// Model components (networks, language models, dictionaries) and the
// parameters they are created with. Components are built once per model and
// shared, immutable, by every pipeline and worker.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class config_base_t;

class component_extra_params_t {
 public:
  virtual ~component_extra_params_t() = default;
};

class model_component_t {
 public:
  model_component_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
                    std::shared_ptr<component_extra_params_t> params);
  virtual ~model_component_t();
  model_component_t(const model_component_t&) = delete;
  model_component_t& operator=(const model_component_t&) = delete;

  virtual std::string tag() const = 0;  // log prefix
  virtual int kind() const = 0;

  std::string name;
  std::string path;  // archive the component was built from
  std::shared_ptr<config_base_t> config;
};

class dict_base_t;

struct phrase_t {
  std::string text;
  float weight = 0.0f;
};

#if SONARO_LEGACY
// The legacy generation spells words by grapheme rules (sorvik0/dict) and
// extends them with its own extension dictionary (sorvik0/lm).
using gr2sym_list_t = std::vector<std::pair<char16_t, std::string>>;
class lm_ext_dict_t;
#endif

class lm_extra_params_t : public component_extra_params_t {
 public:
  std::string base_name;
  bool from_phrases = false;
  std::vector<phrase_t> phrases;
  bool fixed = false;
  std::string lm_name;
  bool stop_words = false;
#if SONARO_LEGACY
  std::shared_ptr<gr2sym_list_t> gr2sym;
  std::shared_ptr<lm_ext_dict_t> ext_dict;
  // Becomes the new component's stop words when it is a language-model component.
  std::shared_ptr<model_component_t> stop_words_component;
#else
  std::shared_ptr<dict_base_t> dict;
  // Becomes the new component's stop words when it is a language-model component.
  std::shared_ptr<model_component_t> stop_component;
#endif
};

class dnet_extra_params_t : public component_extra_params_t {
 public:
  explicit dnet_extra_params_t(std::string net_name_ = {}) : net_name(std::move(net_name_)) {}
  std::string net_name;  // description member without ".numpy"
};

class bpe_extra_params_t : public component_extra_params_t {
 public:
  std::shared_ptr<model_component_t> lm_component;
  std::string in_model;  // ".bpe" member base name
  std::string dict;      // ".dic" member base name
};

class transforms_params_t : public component_extra_params_t {
 public:
  std::string name;  // numbers-to-words dictionary member, taken as it is
};

SONARO_PROFILE_END
}  // namespace sonaro
