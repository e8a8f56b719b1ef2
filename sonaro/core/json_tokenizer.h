#pragma once
// Tokens of the engine's JSON reader. The reader splits the text into
// whitespace-separated chunks (space, LF, CR; quotes keep a chunk together)
// and cuts each chunk into tokens. Nothing is rejected here: characters that
// start no token become one "rest of chunk" token that the builder turns
// into a none node.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum json_token_type : int32_t {
  JSON_TOKEN_REST = 0,      // unrecognised rest of a chunk
  JSON_TOKEN_STRING = 1,    // characters between the quotes, escapes as written
  JSON_TOKEN_NUMBER = 2,    // optional "-", then digits and "."; an exponent
                            // ("e", a sign, digits) kept as written
  JSON_TOKEN_OPEN_BRACE = 3,
  JSON_TOKEN_CLOSE_BRACE = 4,
  JSON_TOKEN_OPEN_BRACKET = 5,
  JSON_TOKEN_CLOSE_BRACKET = 6,
  JSON_TOKEN_COMMA = 7,
  JSON_TOKEN_COLON = 8,
  JSON_TOKEN_BOOLEAN = 9,   // "true" or "false"
  JSON_TOKEN_NULL = 10,
};

struct json_token_t {
  std::string text;
  int32_t type = JSON_TOKEN_REST;
  bool operator==(const json_token_t&) const = default;
};

// The tokens of a text one at a time, so that a reader holds one token, not
// a list some forty bytes a character long. A quote (" or ') closes a quoted
// run only when an even number of backslashes precedes it. Linear in the
// text length.
class json_token_stream_t {
 public:
  explicit json_token_stream_t(const std::string& text);

  bool at_end() const { return at_end_; }
  // The current token; valid until next().
  const json_token_t& token() const { return token_; }
  void next();

 private:

  std::string text_;  // with a trailing blank, which ends the last chunk
  size_t pos_ = 0;
  size_t chunk_end_ = 0;
  json_token_t token_;
  bool at_end_ = false;
};

// Tokens of `text` in order, as json_token_stream_t gives them.
std::vector<json_token_t> json_tokenize(const std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
