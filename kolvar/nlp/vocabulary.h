#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace tts::nlp {

// Characters [start, end) of a text; id is the symbol's identifier, or -1 for
// a single character that starts no symbol.
struct Token {
  unsigned int start;
  unsigned int end;
  int id;
};

template <typename StringT>
struct TokenizedText {
  StringT text;
  std::vector<Token> tokens;
};

// Maps symbols to identifiers and back and cuts texts into symbols by greedy
// longest match. A character is a byte for std::string and a code point for
// std::u32string. Immutable after construction; safe to share between threads.
template <typename StringT>
class Vocabulary {
 public:
  // When several symbols share an identifier, the one the map visits last is
  // the identifier's symbol.
  explicit Vocabulary(std::unordered_map<StringT, int> symbol_to_id);
  // Identifier = position in the list; a repeated symbol keeps its last one.
  static Vocabulary from_symbols(const std::vector<StringT>& symbols);

  // Cost: at most (longest symbol) lookups per character.
  TokenizedText<StringT> tokenize(const StringT& text) const;
  // The symbols of the identifiers in order; unknown identifiers are skipped.
  StringT decode(const std::vector<int>& ids) const;

 private:
  std::unordered_map<StringT, int> symbol_to_id_;
  std::unordered_map<int, StringT> id_to_symbol_;
  unsigned int longest_symbol_ = 0;
};

extern template class Vocabulary<std::string>;
extern template class Vocabulary<std::u32string>;

}  // namespace tts::nlp
