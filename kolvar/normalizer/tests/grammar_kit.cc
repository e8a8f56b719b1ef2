/*
 * Builds small byte-level grammars and writes a pair of them as a model directory. Single chains
 * of arcs come from rewrite, and the combinators join them by OpenFst's union, concatenation and
 * closure. Those calls change their first argument, so each combinator works on its own copy and
 * the caller's grammars can be reused.
 */
#include "kolvar/normalizer/tests/grammar_kit.h"

#include <filesystem>
#include <stdexcept>

#include <fst/closure.h>
#include <fst/concat.h>
#include <fst/union.h>

namespace tts::normalizer::grammar_kit {

Grammar rewrite(std::string_view in, std::string_view out, float weight) {
  Grammar g;
  fst::StdArc::StateId state = g.AddState();
  g.SetStart(state);
  // The shorter side is padded with epsilons: "12" to "a" gives the arcs 1:a and 2:epsilon.
  const size_t length = std::max(in.size(), out.size());
  for (size_t i = 0; i < length; ++i) {
    // Through unsigned char, or bytes above 127 could become negative labels.
    const int ilabel = i < in.size() ? static_cast<unsigned char>(in[i]) : 0;
    const int olabel = i < out.size() ? static_cast<unsigned char>(out[i]) : 0;
    const fst::StdArc::StateId next = g.AddState();
    g.AddArc(state, fst::StdArc(ilabel, olabel, i == 0 ? weight : 0, next));
    state = next;
  }
  // The first arc carries the weight, so a path pays it once; with no arcs, the final state does.
  g.SetFinal(state, length == 0 ? weight : 0);
  return g;
}

Grammar accept(std::string_view text) { return rewrite(text, text); }

Grammar drop(std::string_view text) { return rewrite(text, ""); }

Grammar byte_class(const std::function<bool(unsigned char)>& pick) {
  Grammar g;
  const auto start = g.AddState();
  const auto end = g.AddState();
  g.SetStart(start);
  g.SetFinal(end, 0);
  // Starts at 1 because label 0 is epsilon.
  for (int b = 1; b < 256; ++b) {
    if (pick(static_cast<unsigned char>(b))) g.AddArc(start, fst::StdArc(b, b, 0, end));
  }
  return g;
}

Grammar any_of(std::initializer_list<Grammar> choices) {
  if (choices.size() == 0) throw std::invalid_argument("any_of: no choice");
  Grammar g = *choices.begin();
  for (auto it = choices.begin() + 1; it != choices.end(); ++it) fst::Union(&g, *it);
  return g;
}

Grammar seq(std::initializer_list<Grammar> parts) {
  // The empty string is neutral in concatenation, so no parts gives a grammar accepting only empty
  // text.
  Grammar g = rewrite("", "");
  for (const Grammar& part : parts) fst::Concat(&g, part);
  return g;
}

Grammar plus(Grammar part) {
  fst::Closure(&part, fst::CLOSURE_PLUS);
  return part;
}

Grammar star(Grammar part) {
  fst::Closure(&part, fst::CLOSURE_STAR);
  return part;
}

Grammar optional(Grammar part) { return any_of({std::move(part), rewrite("", "")}); }

void write_model(const std::string& directory, const Grammar& tagger, const Grammar& verbalizer) {
  std::filesystem::create_directories(directory);
  if (!tagger.Write(directory + "/tokenize_and_classify.fst") || !verbalizer.Write(directory + "/verbalize.fst")) {
    throw std::runtime_error("write_model: cannot write the grammars in " + directory);
  }
}

}  // namespace tts::normalizer::grammar_kit
