// digit (one decimal digit), ru_word and en_word (runs of word characters).

#include <cstddef>
#include <string_view>

#include "sonaro/text/text_char_classes.h"
#include "sonaro/text/text_pattern_matchers.h"
#include "sonaro/core/profile.h"

namespace sonaro::text_matchers {
SONARO_PROFILE_BEGIN

namespace {

// Bytes taken by one Russian-word character at `pos` (а..я, ё, А..Я, Ё as
// their two-byte UTF-8 sequences, or the hyphen), 0 when there is none.
std::size_t ru_char_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text[pos] == '-') return 1;
  if (pos + 1 >= text.size()) return 0;
  const unsigned char lead = byte(pos);
  const unsigned char next = byte(pos + 1);
  if (lead == 0xD0 && (next == 0x81 || (next >= 0x90 && next <= 0xBF))) return 2;  // Ё, А..п
  if (lead == 0xD1 && (next == 0x91 || (next >= 0x80 && next <= 0x8F))) return 2;  // ё, р..я
  return 0;
}

std::size_t en_char_at(std::string_view text, std::size_t pos) {
  const char c = text[pos];
  return text_chars::is_latin_letter(c) || c == '-' || c == '\'' ? 1 : 0;
}

// The greedy run of word characters starting at `pos`, in bytes.
template <typename CharAt>
std::size_t run_at(std::string_view text, std::size_t pos, CharAt char_at) {
  std::size_t end = pos;
  while (end < text.size()) {
    const std::size_t step = char_at(text, end);
    if (step == 0) break;
    end += step;
  }
  return end - pos;
}

template <typename CharAt>
bool run_matches(std::string_view text, CharAt char_at) {
  return !text.empty() && run_at(text, 0, char_at) == text.size();
}

template <typename CharAt>
match_t run_search(std::string_view text, std::size_t from, CharAt char_at) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    if (char_at(text, pos) != 0) return text_match_t{pos, run_at(text, pos, char_at)};
  }
  return std::nullopt;
}

}  // namespace

bool digit_matches(std::string_view text) { return text.size() == 1 && text_chars::is_digit(text[0]); }

match_t digit_search(std::string_view text, std::size_t from) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    if (text_chars::is_digit(text[pos])) return text_match_t{pos, 1};
  }
  return std::nullopt;
}

bool ru_word_matches(std::string_view text) { return run_matches(text, ru_char_at); }
match_t ru_word_search(std::string_view text, std::size_t from) { return run_search(text, from, ru_char_at); }
bool en_word_matches(std::string_view text) { return run_matches(text, en_char_at); }
match_t en_word_search(std::string_view text, std::size_t from) { return run_search(text, from, en_char_at); }

SONARO_PROFILE_END
}  // namespace sonaro::text_matchers
