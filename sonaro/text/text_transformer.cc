/*
 * Defines the base class's constructor and destructor; the constructor moves in shared ownership
 * of the regexes and the dictionary, which derived transformers reach as protected members.
 */
#include "sonaro/text/text_transformer.h"

#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_regex.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

text_transformer_t::text_transformer_t(std::shared_ptr<const transforms_regex_t> regexes_,
                                       std::shared_ptr<const transforms_dict_t> dict_)
    : regexes(std::move(regexes_)), dict(std::move(dict_)) {}

text_transformer_t::~text_transformer_t() = default;

SONARO_PROFILE_END
}  // namespace sonaro
