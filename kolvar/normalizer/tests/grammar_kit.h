#pragma once

// Small byte-level grammars for the normaliser's tests, made with OpenFst's
// own construction API.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <fst/vector-fst.h>

namespace tts::normalizer::grammar_kit {

using Grammar = fst::StdVectorFst;

// Reads `in` and writes `out` (either may be empty), at `weight`.
Grammar rewrite(std::string_view in, std::string_view out, float weight = 0);
// Reads and writes `text`.
Grammar accept(std::string_view text);
// Reads `text` and writes nothing.
Grammar drop(std::string_view text);
// Reads and writes any one byte for which `pick` holds.
Grammar byte_class(const std::function<bool(unsigned char)>& pick);

Grammar any_of(std::initializer_list<Grammar> choices);
Grammar seq(std::initializer_list<Grammar> parts);
Grammar plus(Grammar part);
Grammar star(Grammar part);
Grammar optional(Grammar part);

// The grammars as "tokenize_and_classify.fst" and "verbalize.fst" of `directory`.
void write_model(const std::string& directory, const Grammar& tagger, const Grammar& verbalizer);

}  // namespace tts::normalizer::grammar_kit
