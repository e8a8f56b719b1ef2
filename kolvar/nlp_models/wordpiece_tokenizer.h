#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace tts::nlp {

// Second stage of the BERT tokenizer: cuts one token into vocabulary pieces
// by greedy longest match on its bytes, continuation pieces prefixed "##".
// Immutable after construction; any thread.
class WordpieceTokenizer {
 public:
  WordpieceTokenizer(std::vector<std::string> vocabulary, std::string unk_token, int max_input_chars_per_word);

  // The pieces of `token`; a token that cannot be covered completely (or is
  // empty) gives the single piece unk_token. Only lengths some entry has
  // are tried: cost O(length x distinct entry lengths) lookups.
  std::vector<std::string> tokenize(const std::string& token) const;

  int max_input_chars_per_word() const { return max_input_chars_per_word_; }

 private:
  std::unordered_set<std::string> vocabulary_;
  std::string unk_token_;
  // Kept for the model files' sake: no token is cut or refused for its length.
  int max_input_chars_per_word_;
  // Distinct byte lengths, longest first: of all entries (a token's first
  // piece), and of the "##" entries without their mark (the later pieces).
  std::vector<size_t> first_lengths_;
  std::vector<size_t> continuation_lengths_;
};

}  // namespace tts::nlp
