#include "sonaro/core/json_tokenizer.h"

#include <cstring>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Position of the quote that closes the run opened at `open`, or `end` when the
// run is not closed before it. A backslash always takes the next character
// with it, so a quote closes only after an even number of backslashes.
size_t closing_quote(const std::string& text, size_t open, size_t end) {
  const char quote = text[open];
  size_t i = open + 1;
  while (i < end) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == quote) {
      return i;
    } else {
      ++i;
    }
  }
  return end;
}

// End of the chunk starting at `begin`: the first whitespace outside quotes.
size_t chunk_end(const std::string& text, size_t begin) {
  size_t i = begin;
  while (i < text.size() && !is_json_space(text[i])) {
    if (text[i] == '"' || text[i] == '\'') {
      i = closing_quote(text, i, text.size());
      if (i >= text.size()) return text.size();
    }
    ++i;
  }
  return i;
}

bool starts_with_word(const std::string& text, size_t pos, size_t end, const char* word) {
  const size_t n = std::strlen(word);
  return end - pos >= n && text.compare(pos, n, word) == 0;
}

json_token_t single(char c, int32_t type) { return {std::string(1, c), type}; }

// The token starting at `pos` of text[pos, end); moves `pos` past it.
json_token_t cut(const std::string& text, size_t& pos, size_t end) {
  const char c = text[pos];
  if (c == '"' || c == '\'') {
    const size_t close = closing_quote(text, pos, end);
    json_token_t token{text.substr(pos + 1, close - pos - 1), JSON_TOKEN_STRING};
    pos = close < end ? close + 1 : end;
    return token;
  }
  if (c == 't' && starts_with_word(text, pos, end, "true")) return pos += 4, json_token_t{"true", JSON_TOKEN_BOOLEAN};
  if (c == 'f' && starts_with_word(text, pos, end, "false")) return pos += 5, json_token_t{"false", JSON_TOKEN_BOOLEAN};
  if (c == 'n' && starts_with_word(text, pos, end, "null")) return pos += 4, json_token_t{"null", JSON_TOKEN_NULL};
  if (c == '-' || is_digit(c)) {
    size_t stop = pos + 1;
    while (stop < end && (is_digit(text[stop]) || text[stop] == '.')) ++stop;
    // An exponent stays with its number, so that the value is refused as
    // written, by its key, instead of splitting the document.
    if (stop < end && (text[stop] == 'e' || text[stop] == 'E')) {
      ++stop;
      if (stop < end && (text[stop] == '+' || text[stop] == '-')) ++stop;
      while (stop < end && is_digit(text[stop])) ++stop;
    }
    json_token_t token{text.substr(pos, stop - pos), JSON_TOKEN_NUMBER};
    pos = stop;
    return token;
  }
  int32_t type = JSON_TOKEN_REST;
  switch (c) {
    case ',': type = JSON_TOKEN_COMMA; break;
    case '}': type = JSON_TOKEN_CLOSE_BRACE; break;
    case '{': type = JSON_TOKEN_OPEN_BRACE; break;
    case ']': type = JSON_TOKEN_CLOSE_BRACKET; break;
    case '[': type = JSON_TOKEN_OPEN_BRACKET; break;
    case ':': type = JSON_TOKEN_COLON; break;
    default: {
      json_token_t rest{text.substr(pos, end - pos), JSON_TOKEN_REST};
      pos = end;
      return rest;
    }
  }
  ++pos;
  return single(c, type);
}

}  // namespace

json_token_stream_t::json_token_stream_t(const std::string& text) : text_(text + ' ') { next(); }

void json_token_stream_t::next() {
  while (pos_ >= chunk_end_) {
    while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) {
      at_end_ = true;
      token_ = json_token_t();
      return;
    }
    chunk_end_ = chunk_end(text_, pos_);
  }
  token_ = cut(text_, pos_, chunk_end_);
}

std::vector<json_token_t> json_tokenize(const std::string& text) {
  std::vector<json_token_t> tokens;
  for (json_token_stream_t stream(text); !stream.at_end(); stream.next()) tokens.push_back(stream.token());
  return tokens;
}

SONARO_PROFILE_END
}  // namespace sonaro
