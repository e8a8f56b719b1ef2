#pragma once
// Numbers-to-words: the transformer that gives the spoken variants of a
// text holding digits (integers, decimals, signed and percent numbers,
// dates, telephone numbers), by target language.
//
//   auto words = make_num2words_transformer(lang_ru_ru, regexes, dict);
//   word_transform_t t = words->transform("21");  // parts {"ДВАДЦАТЬ ОДИН  "}
//
// Variants are words separated by blanks, with extra blanks where an order
// or group is empty; treat any run of blanks as one separator.

#include <cstdint>
#include <memory>

#include "sonaro/text/text_transformer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Language ids of language_id.h: ru_RU builds the Russian transformer;
// en_US and anything else throw incorrect_use_exception.
std::shared_ptr<text_transformer_t> make_num2words_transformer(int32_t language,
                                                               std::shared_ptr<const transforms_regex_t> regexes,
                                                               std::shared_ptr<const transforms_dict_t> dict);

SONARO_PROFILE_END
}  // namespace sonaro
