/*
 * Cuts a string into words at blanks and, as a separate step on a token range, filters out the
 * tokens that hold no word.
 */
#include "sonaro/text/text_tokens.h"

#include <algorithm>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::vector<std::string>::iterator remove_dash_apostrophe_tokens(std::vector<std::string>::iterator first,
                                                                 std::vector<std::string>::iterator last) {
  return std::remove_if(first, last, [](const std::string& token) {
    return token.empty() || token == "-" || token == "'";
  });
}

void split_by_spaces(const std::string& text, std::vector<std::string>& out) {
  out.clear();
  std::size_t pos = text.find_first_not_of(' ');
  while (pos != std::string::npos) {
    const std::size_t end = text.find(' ', pos);
    out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    // A run of blanks is skipped whole and trailing blanks give npos, so " a  b " yields "a" and
    // "b" with no empty token.
    pos = end == std::string::npos ? end : text.find_first_not_of(' ', end);
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
