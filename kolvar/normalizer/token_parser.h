#pragma once

#include <string>
#include <vector>

#include "kolvar/normalizer/token_field.h"

namespace tts::normalizer {

// Reads the tagger's output, a list of fields such as
//   tokens { cardinal { integer: "23" } } tokens { name: "a" }
// Lenient by design: malformed text ends a list early or leaves a bare name,
// it never fails and never reads outside the text. Values have no escapes.
class TokenParser {
 public:
  explicit TokenParser(std::string text) : text_(std::move(text)) {}

  // The fields of the list at the cursor, indexed from 0.
  std::vector<TokenField> parse_tokens();

 private:
  bool advance();
  bool skip_spaces();
  bool expect(char ch);
  bool at(char ch) const;
  bool parse_name(std::string& name);
  bool parse_token(TokenField& field);
  void parse_body(TokenField& field);
  std::string parse_quoted_value();

  std::string text_;
  int pos_ = 0;
};

}  // namespace tts::normalizer
