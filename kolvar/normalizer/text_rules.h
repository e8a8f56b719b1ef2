#pragma once

#include <string>

namespace tts::normalizer {

// The fixed rewrites around the grammars, written as linear scanners: the
// quote pairing as a backtracking regular expression exhausts the stack on
// long inputs. White space means the ASCII set blank, \t, \n, \v, \f, \r.

// Before tagging: vertical bars removed, runs of blanks made one, and every
// ASCII double quote replaced by U+201C, since the token format delimits
// values with it.
std::string preprocess_text(const std::string& text);

// After verbalising: runs of blanks made one; U+201C back to ASCII quotes;
// one white-space character dropped before . : ; , ? ! ) > } » ' and after
// « ( { <; quotes paired from the left with one white-space character dropped
// inside each end; the result trimmed. « and » match only as whole characters.
std::string postprocess_text(const std::string& text);

}  // namespace tts::normalizer
