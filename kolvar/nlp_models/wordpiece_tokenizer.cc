#include "kolvar/nlp_models/wordpiece_tokenizer.h"

namespace tts::nlp {

WordpieceTokenizer::WordpieceTokenizer(std::vector<std::string> vocabulary, std::string unk_token,
                                       int max_input_chars_per_word)
    : vocabulary_(vocabulary.begin(), vocabulary.end()),
      unk_token_(std::move(unk_token)),
      max_input_chars_per_word_(max_input_chars_per_word) {}

std::vector<std::string> WordpieceTokenizer::tokenize(const std::string& token) const {
  if (token.empty()) return {unk_token_};
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < token.size()) {
    size_t end = token.size();
    bool found = false;
    std::string candidate;
    for (; start < end; --end) {
      candidate = (start > 0 ? "##" : "") + token.substr(start, end - start);
      if (vocabulary_.count(candidate)) {
        found = true;
        break;
      }
    }
    // A partial cut would misrepresent the word: the whole token is unknown.
    if (!found) return {unk_token_};
    pieces.push_back(std::move(candidate));
    start = end;
  }
  return pieces;
}

}  // namespace tts::nlp
