#pragma once

#include <string>
#include <vector>

namespace tts::nlp {

// First stage of the BERT tokenizer: drops control characters, maps every
// white space to a blank, optionally isolates CJK ideographs, decomposes to
// NFD and splits at white space and punctuation. Never lower-cases and keeps
// combining marks. Stateless after construction; any thread.
class BasicTokenizer {
 public:
  explicit BasicTokenizer(bool tokenize_chinese_chars) : tokenize_chinese_chars_(tokenize_chinese_chars) {}

  // UTF-8 tokens in text order; std::runtime_error "Invalid UTF-8 sequence"
  // for malformed input.
  std::vector<std::string> tokenize(const std::string& text) const;

 private:
  bool tokenize_chinese_chars_;
};

// The character classes of the basic stage, by Unicode general category.
bool is_bert_control(char32_t c);
bool is_bert_whitespace(char32_t c);
bool is_bert_punctuation(char32_t c);
bool is_cjk_ideograph(char32_t c);

}  // namespace tts::nlp
