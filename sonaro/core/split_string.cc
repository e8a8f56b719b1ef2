/*
 * Cuts text into pieces in one scanning loop, which both vector-returning forms run on a fresh
 * vector.
 */
#include "sonaro/core/split_string.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

int split_string_into(const std::string& text, std::vector<std::string>& pieces, const char* delimiters) {
  pieces.clear();
  // A null or empty set delimits nothing, so non-empty text comes back as one piece.
  const std::string set = delimiters ? delimiters : "";
  size_t pos = text.find_first_not_of(set);
  // For ",a,,b" split at ",", pos is 1, then 4, giving "a" and "b".
  while (pos != std::string::npos) {
    const size_t end = text.find_first_of(set, pos);
    pieces.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? end : text.find_first_not_of(set, end);
  }
  return static_cast<int>(pieces.size());
}

std::vector<std::string> split_string(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> pieces;
  // Passed as a C string, so the set ends at its first NUL.
  split_string_into(text, pieces, delimiters.c_str());
  return pieces;
}

std::vector<std::string> split_string_cs(const std::string& text, const char* delimiters) {
  std::vector<std::string> pieces;
  split_string_into(text, pieces, delimiters);
  return pieces;
}

SONARO_PROFILE_END
}  // namespace sonaro
