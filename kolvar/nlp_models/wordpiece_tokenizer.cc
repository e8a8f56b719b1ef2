/*
 * Cuts a token by greedy longest match. The constructor reduces the vocabulary to the distinct
 * entry lengths, longest first, and tokenize() tries only those at each position, so both lists
 * must stay in step with the vocabulary.
 */
#include "kolvar/nlp_models/wordpiece_tokenizer.h"

#include <algorithm>
#include <functional>
#include <set>

namespace tts::nlp {

namespace {

constexpr char kContinuation[] = "##";
// The array's size counts the terminating null, so 3 - 1 gives 2.
constexpr size_t kContinuationSize = sizeof(kContinuation) - 1;

}  // namespace

WordpieceTokenizer::WordpieceTokenizer(std::vector<std::string> vocabulary, std::string unk_token,
                                       int max_input_chars_per_word)
    : vocabulary_(vocabulary.begin(), vocabulary.end()),
      unk_token_(std::move(unk_token)),
      max_input_chars_per_word_(max_input_chars_per_word) {
  // The sets drop repeated lengths and sort them in descending order.
  std::set<size_t, std::greater<>> first, continuation;
  for (const std::string& entry : vocabulary_) {
    if (!entry.empty()) first.insert(entry.size());
    // Strictly longer: a bare "##" would add length 0, and a match of no bytes would never advance
    // tokenize(). Empty entries are skipped above for the same reason.
    if (entry.size() > kContinuationSize && entry.starts_with(kContinuation)) {
      continuation.insert(entry.size() - kContinuationSize);
    }
  }
  first_lengths_.assign(first.begin(), first.end());
  continuation_lengths_.assign(continuation.begin(), continuation.end());
}

std::vector<std::string> WordpieceTokenizer::tokenize(const std::string& token) const {
  if (token.empty()) return {unk_token_};
  std::vector<std::string> pieces;
  std::string candidate;
  size_t start = 0;
  while (start < token.size()) {
    // Longest first, as when shrinking the candidate byte by byte: a length
    // no entry has cannot match.
    const std::vector<size_t>& lengths = start > 0 ? continuation_lengths_ : first_lengths_;
    bool found = false;
    for (size_t length : lengths) {
      // Cannot wrap, because start is below the token's size inside the loop.
      if (length > token.size() - start) continue;
      candidate.assign(start > 0 ? kContinuation : "");
      candidate.append(token, start, length);
      if (vocabulary_.count(candidate)) {
        found = true;
        start += length;
        break;
      }
    }
    // A partial cut would misrepresent the word: the whole token is unknown.
    if (!found) return {unk_token_};
    pieces.push_back(candidate);
  }
  return pieces;
}

}  // namespace tts::nlp
