#pragma once
// Removes the engine's punctuation characters . _ ' " , ! ? ; : ` from a
// word, walking from its end: only the trailing ones with `trailing_only`,
// every one otherwise. The engine's remove_punctuation under the name the
// language-model extension and the text transforms use.

#include <string>

namespace sonaro {

void strip_punctuation(std::string& text, bool trailing_only);

}  // namespace sonaro
