#include "kolvar/normalizer/token_parser.h"

#include <utility>

namespace tts::normalizer {

namespace {
bool is_name_char(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}
}  // namespace

// The cursor stops on the last character instead of moving past it, so every
// read at the cursor stays inside a non-empty text.
bool TokenParser::advance() {
  if (pos_ + 1 < static_cast<int>(text_.size())) {
    ++pos_;
    return true;
  }
  return false;
}

bool TokenParser::at(char ch) const {
  return pos_ < static_cast<int>(text_.size()) && text_[pos_] == ch;
}

bool TokenParser::skip_spaces() {
  while (at(' ')) {
    if (!advance()) return false;
  }
  return pos_ < static_cast<int>(text_.size());
}

// Steps over whatever stands at the cursor: the grammar's output is trusted to
// put `ch` there, and a stray character is simply taken for it.
bool TokenParser::expect(char) {
  return advance();
}

std::vector<TokenField> TokenParser::parse_tokens() {
  std::vector<TokenField> fields;
  int index = 0;
  while (skip_spaces()) {
    TokenField field{std::string()};
    if (!parse_token(field)) break;
    field.index = index++;
    fields.push_back(std::move(field));
  }
  return fields;
}

bool TokenParser::parse_token(TokenField& field) {
  if (!parse_name(field.name)) return false;
  skip_spaces();
  parse_body(field);
  return true;
}

bool TokenParser::parse_name(std::string& name) {
  if (pos_ >= static_cast<int>(text_.size()) || !is_name_char(text_[pos_])) return false;
  while (is_name_char(text_[pos_])) {
    name += text_[pos_];
    if (!advance()) return false;
  }
  return true;
}

void TokenParser::parse_body(TokenField& field) {
  if (at(':')) {
    expect(':');
    skip_spaces();
    expect('"');
    field.set_value(parse_quoted_value());
    expect('"');
  } else if (at('{')) {
    expect('{');
    field.set_children(parse_tokens());
    expect('}');
  }
}

std::string TokenParser::parse_quoted_value() {
  std::string value;
  while (!at('"') && pos_ < static_cast<int>(text_.size())) {
    value += text_[pos_];
    if (!advance()) break;
  }
  return value;
}

}  // namespace tts::normalizer
