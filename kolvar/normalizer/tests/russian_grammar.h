#pragma once

#include "kolvar/normalizer/tests/grammar_kit.h"

namespace tts::normalizer::grammar_kit {

// A small Russian normalisation grammar: words, "," and "." attached to the
// word before them, cardinals 0-999, dates dd.mm.20yy read in the genitive,
// and "т.д.". Spaces between tokens are single blanks.
Grammar russian_tagger();
Grammar russian_verbalizer();

}  // namespace tts::normalizer::grammar_kit
