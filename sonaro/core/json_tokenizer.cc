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

// Cuts text[begin, end) into tokens.
void tokenize_chunk(const std::string& text, size_t begin, size_t end, std::vector<json_token_t>& tokens) {
  size_t pos = begin;
  while (pos < end) {
    const char c = text[pos];
    if (c == '"' || c == '\'') {
      const size_t close = closing_quote(text, pos, end);
      tokens.push_back({text.substr(pos + 1, close - pos - 1), JSON_TOKEN_STRING});
      pos = close < end ? close + 1 : end;
    } else if (c == ',') {
      tokens.push_back(single(c, JSON_TOKEN_COMMA));
      ++pos;
    } else if (c == 't' && starts_with_word(text, pos, end, "true")) {
      tokens.push_back({"true", JSON_TOKEN_BOOLEAN});
      pos += 4;
    } else if (c == 'f' && starts_with_word(text, pos, end, "false")) {
      tokens.push_back({"false", JSON_TOKEN_BOOLEAN});
      pos += 5;
    } else if (c == 'n' && starts_with_word(text, pos, end, "null")) {
      tokens.push_back({"null", JSON_TOKEN_NULL});
      pos += 4;
    } else if (c == '}') {
      tokens.push_back(single(c, JSON_TOKEN_CLOSE_BRACE));
      ++pos;
    } else if (c == '{') {
      tokens.push_back(single(c, JSON_TOKEN_OPEN_BRACE));
      ++pos;
    } else if (c == ']') {
      tokens.push_back(single(c, JSON_TOKEN_CLOSE_BRACKET));
      ++pos;
    } else if (c == '[') {
      tokens.push_back(single(c, JSON_TOKEN_OPEN_BRACKET));
      ++pos;
    } else if (c == ':') {
      tokens.push_back(single(c, JSON_TOKEN_COLON));
      ++pos;
    } else if (c == '-' || is_digit(c)) {
      size_t stop = pos + 1;
      while (stop < end && (is_digit(text[stop]) || text[stop] == '.')) ++stop;
      // An exponent stays with its number, so that the value is refused as
      // written, by its key, instead of splitting the document.
      if (stop < end && (text[stop] == 'e' || text[stop] == 'E')) {
        ++stop;
        if (stop < end && (text[stop] == '+' || text[stop] == '-')) ++stop;
        while (stop < end && is_digit(text[stop])) ++stop;
      }
      tokens.push_back({text.substr(pos, stop - pos), JSON_TOKEN_NUMBER});
      pos = stop;
    } else {
      tokens.push_back({text.substr(pos, end - pos), JSON_TOKEN_REST});
      pos = end;
    }
  }
}

}  // namespace

std::vector<json_token_t> json_tokenize(const std::string& source) {
  // The trailing blank ends the last chunk like any other.
  const std::string text = source + ' ';
  std::vector<json_token_t> tokens;
  size_t pos = 0;
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  while (pos < text.size()) {
    const size_t end = chunk_end(text, pos);
    tokenize_chunk(text, pos, end, tokens);
    pos = end;
    while (pos < text.size() && is_json_space(text[pos])) ++pos;
  }
  return tokens;
}

SONARO_PROFILE_END
}  // namespace sonaro
