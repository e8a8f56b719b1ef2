#include "sonaro/text/text_strip_punctuation.h"

#include "sonaro/core/text_constants.h"

namespace sonaro {

void strip_punctuation(std::string& text, bool trailing_only) { remove_punctuation(text, trailing_only); }

}  // namespace sonaro
