#pragma once

#include <string>
#include <vector>

#include "kolvar/nlp/vocabulary.h"

namespace tts::nlp {

// Rewrites every maximal run of `vocabulary` symbols in `text` with
// rewrite(run ids) and copies every other byte unchanged, in order.
template <typename Rewrite>
std::string rewrite_symbol_runs(const Vocabulary<std::string>& vocabulary, const std::string& text, Rewrite&& rewrite) {
  std::string result;
  std::vector<int> run;
  for (const Token& token : vocabulary.tokenize(text).tokens) {
    if (token.id != -1) {
      run.push_back(token.id);
      continue;
    }
    if (!run.empty()) result += rewrite(run);
    run.clear();
    result.append(text, token.start, token.end - token.start);
  }
  if (!run.empty()) result += rewrite(run);
  return result;
}

}  // namespace tts::nlp
