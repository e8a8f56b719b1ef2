#pragma once
// Spells e-mail and web addresses: the dictionary's symbols inside them
// (at sign, dot, ...) are said by name. Two variants, spoken then silent:
// "a@b.cd" -> "a AT b DOT cd" and "a b cd".

#include "sonaro/text/text_transformer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class email_url_detector_t : public text_transformer_t {
 public:
  email_url_detector_t(std::shared_ptr<const transforms_regex_t> regexes_,
                       std::shared_ptr<const transforms_dict_t> dict_);

  // No variants unless the whole text is a web or e-mail address.
  word_transform_t transform(std::string text) const override;
  int32_t kind() const override { return -1; }
};

SONARO_PROFILE_END
}  // namespace sonaro
