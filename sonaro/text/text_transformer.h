#pragma once
// A text transformer turns a recognised word or phrase into its spoken
// variants. Transformers are immutable and shared by pointer; transform may
// run on several threads at once.

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/text/text_word_transform.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class transforms_regex_t;
class transforms_dict_t;

class text_transformer_t {
 public:
  text_transformer_t(std::shared_ptr<const transforms_regex_t> regexes_,
                     std::shared_ptr<const transforms_dict_t> dict_);
  virtual ~text_transformer_t();
  text_transformer_t(const text_transformer_t&) = delete;
  text_transformer_t& operator=(const text_transformer_t&) = delete;

  virtual int32_t mode() const { return 0; }
  // The text and its spoken variants (none when it is not for this transformer).
  virtual word_transform_t transform(std::string text) const = 0;
  // -1 e-mail and URL, 1 numbers-to-words for ru_RU.
  virtual int32_t kind() const = 0;

 protected:
  std::shared_ptr<const transforms_regex_t> regexes;
  std::shared_ptr<const transforms_dict_t> dict;
};

SONARO_PROFILE_END
}  // namespace sonaro
