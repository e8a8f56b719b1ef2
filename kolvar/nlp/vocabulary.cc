/*
 * Builds the two-way mapping between symbols and identifiers and cuts text by greedy longest
 * match. Construction also records the longest symbol's length, which bounds the window that
 * tokenize tries at each position. The tokens cover the text without gaps or overlaps, but decode
 * drops the unknown ones, since it receives only identifiers.
 */
#include "kolvar/nlp/vocabulary.h"

#include <algorithm>

namespace tts::nlp {

template <typename StringT>
Vocabulary<StringT>::Vocabulary(std::unordered_map<StringT, int> symbol_to_id)
    : symbol_to_id_(std::move(symbol_to_id)) {
  for (const auto& [symbol, id] : symbol_to_id_) {
    id_to_symbol_[id] = symbol;
    longest_symbol_ = std::max(longest_symbol_, static_cast<unsigned int>(symbol.size()));
  }
}

template <typename StringT>
Vocabulary<StringT> Vocabulary<StringT>::from_symbols(const std::vector<StringT>& symbols) {
  std::unordered_map<StringT, int> map;
  // Assignment overwrites, so a repeated symbol ends up with its last position.
  for (size_t i = 0; i < symbols.size(); ++i) map[symbols[i]] = static_cast<int>(i);
  return Vocabulary(std::move(map));
}

template <typename StringT>
TokenizedText<StringT> Vocabulary<StringT>::tokenize(const StringT& text) const {
  TokenizedText<StringT> result{text, {}};
  const size_t n = text.size();
  // Candidates never shrink below one character: an empty symbol would match
  // without advancing, and an empty vocabulary must still make progress.
  const size_t span = std::max<size_t>(longest_symbol_, 1);
  size_t start = 0;
  size_t end = std::min(span, n);
  while (start < n) {
    auto it = symbol_to_id_.find(text.substr(start, end - start));
    // A window of one character is always accepted, with -1 if it is no symbol, so each round ends
    // in a token.
    if (it != symbol_to_id_.end() || end - start == 1) {
      const int id = it != symbol_to_id_.end() ? it->second : -1;
      result.tokens.push_back({static_cast<unsigned int>(start), static_cast<unsigned int>(end), id});
      start = end;
      end = std::min(end + span, n);
    } else {
      // The window holds at least two characters here, so shrinking never empties it.
      --end;
    }
  }
  return result;
}

template <typename StringT>
StringT Vocabulary<StringT>::decode(const std::vector<int>& ids) const {
  StringT text;
  for (int id : ids) {
    auto it = id_to_symbol_.find(id);
    if (it != id_to_symbol_.end()) text += it->second;
  }
  return text;
}

// The member bodies are visible only in this file, so another string type needs its own
// instantiation here.
template class Vocabulary<std::string>;
template class Vocabulary<std::u32string>;

}  // namespace tts::nlp
