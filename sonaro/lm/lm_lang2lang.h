#pragma once
// Transliteration of one source language into the extension's target
// language: a word list, and optionally a network that maps the source BPE
// model's subword ids to the target BPE model's ids. Either all four
// pointers are set or only `dict`.

#include <cstdint>
#include <memory>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_ext_simple_t;
class dnet_base_t;
class dict_base_t;

struct lang2lang_t {
  std::shared_ptr<lm_ext_simple_t> dict;  // source word -> written form in the target language
  std::shared_ptr<dnet_base_t> nn;        // not safe for concurrent use: run under the extension's lock
  std::shared_ptr<dict_base_t> in_model;   // source language BPE dictionary
  std::shared_ptr<dict_base_t> out_model;  // target language BPE dictionary
  int32_t max_len = 15;                    // input ids per network call, at least 1
};

SONARO_PROFILE_END
}  // namespace sonaro
