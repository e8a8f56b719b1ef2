/*
 * Splits an address at the dictionary's symbols and builds two readings in one pass: one with the
 * symbols named, one with them left out. A text that matches neither the web nor the e-mail
 * pattern comes back without variants.
 */
#include "sonaro/text/email_url_detector.h"

#include "sonaro/text/text_utf8_char.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_regex.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

email_url_detector_t::email_url_detector_t(std::shared_ptr<const transforms_regex_t> regexes_,
                                           std::shared_ptr<const transforms_dict_t> dict_)
    : text_transformer_t(std::move(regexes_), std::move(dict_)) {}

word_transform_t email_url_detector_t::transform(std::string text) const {
  word_transform_t r{text, {}, kind()};
  if (text.empty() || !(regexes->url.matches(text) || regexes->email.matches(text))) return r;
  std::string spoken;
  std::string silent;
  std::size_t run_start = 0;
  // Symbols are whole characters: a multi-byte symbol never splits a letter.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8_char_length(text, pos);
    const auto symbol = dict->symbols.find(text.substr(pos, length));
    if (symbol != dict->symbols.end()) {
      // Two symbols in a row leave no run between them, so no stray blank is added to either
      // variant.
      if (pos > run_start) {
        const std::string run = text.substr(run_start, pos - run_start);
        spoken += run + " ";
        silent += run + " ";
      }
      spoken += symbol->second + " ";
      run_start = pos + length;
    }
    pos += length;
  }
  if (run_start < text.size()) {
    spoken += text.substr(run_start);
    silent += text.substr(run_start);
  }
  r.parts = {spoken, silent};
  return r;
}

SONARO_PROFILE_END
}  // namespace sonaro
