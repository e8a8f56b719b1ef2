// url, case-insensitive:
//   (http(s)?:\/\/.)?(www\.)?[-a-zA-Z0-9@:%._\+~#=]{1,256}\.[a-z]{2,6}
//   ([-a-zA-Z0-9@:%_\+.~#?&\/=]*)
//
// The optional scheme and "www." prefix are tried in the expression's order
// (present first). After them comes the host (at most 256 host bytes), a
// dot, two to six letters and a path. The path takes every path byte that
// follows, and letters are path bytes, so once two letters follow the dot
// the rest cannot fail: the host gives back bytes until that holds.

#include <cstddef>
#include <string_view>

#include "sonaro/text/text_char_classes.h"
#include "sonaro/text/text_pattern_matchers.h"
#include "sonaro/core/profile.h"

namespace sonaro::text_matchers {
SONARO_PROFILE_BEGIN

namespace {

constexpr std::size_t max_host = 256;
constexpr std::size_t max_top_level = 6;

bool is_host_char(char c) {
  return text_chars::is_latin_letter(c) || text_chars::is_digit(c) ||
         std::string_view("-@:%._+~#=").find(c) != npos;
}

bool is_path_char(char c) { return is_host_char(c) || c == '?' || c == '&' || c == '/'; }

bool has_prefix_nocase(std::string_view text, std::size_t pos, std::string_view prefix) {
  if (pos > text.size() || text.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text_chars::to_lower(text[pos + i]) != prefix[i]) return false;
  }
  return true;
}

// Lengths the optional scheme may take at `pos`, in the order tried; the
// scheme ends with any one byte but a line end.
int scheme_lengths(std::string_view text, std::size_t pos, std::size_t (&lengths)[3]) {
  int count = 0;
  for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    const std::size_t any = pos + scheme.size();
    if (has_prefix_nocase(text, pos, scheme) && any < text.size() && text_chars::is_not_line_end(text[any])) {
      lengths[count++] = scheme.size() + 1;
    }
  }
  lengths[count++] = 0;
  return count;
}

int www_lengths(std::string_view text, std::size_t pos, std::size_t (&lengths)[2]) {
  int count = 0;
  if (has_prefix_nocase(text, pos, "www.")) lengths[count++] = 4;
  lengths[count++] = 0;
  return count;
}

std::size_t host_length(std::string_view text, std::size_t pos) {
  std::size_t length = 0;
  while (length < max_host && pos + length < text.size() && is_host_char(text[pos + length])) ++length;
  return length;
}

bool letter_at(std::string_view text, std::size_t pos) {
  return pos < text.size() && text_chars::is_latin_letter(text[pos]);
}

// End of the match of host, dot, letters and path at `pos` that the greedy
// repeats settle on, npos when there is none.
std::size_t rest_end(std::string_view text, std::size_t pos) {
  for (std::size_t host = host_length(text, pos); host >= 1; --host) {
    const std::size_t dot = pos + host;
    if (dot >= text.size() || text[dot] != '.') continue;
    std::size_t letters = 0;
    while (letters < max_top_level && letter_at(text, dot + 1 + letters)) ++letters;
    if (letters < 2) continue;
    std::size_t end = dot + 1 + letters;
    while (end < text.size() && is_path_char(text[end])) ++end;
    return end;
  }
  return npos;
}

// Whether text[pos, end) is host, dot, letters and path; `path_from` is
// where the trailing run of path bytes of the text begins.
bool rest_is_whole(std::string_view text, std::size_t pos, std::size_t path_from) {
  const std::size_t hosts = host_length(text, pos);
  for (std::size_t host = 1; host <= hosts; ++host) {
    const std::size_t dot = pos + host;
    if (dot < text.size() && text[dot] == '.' && letter_at(text, dot + 1) && letter_at(text, dot + 2) &&
        dot + 1 >= path_from) {
      return true;
    }
  }
  return false;
}

// Calls rest(pos) behind every reading of the prefixes at `start`, in the
// order tried, until it answers something other than npos.
template <typename Rest>
std::size_t read_prefixes(std::string_view text, std::size_t start, Rest&& rest) {
  std::size_t schemes[3];
  const int scheme_count = scheme_lengths(text, start, schemes);
  for (int s = 0; s < scheme_count; ++s) {
    std::size_t wwws[2];
    const int www_count = www_lengths(text, start + schemes[s], wwws);
    for (int w = 0; w < www_count; ++w) {
      const std::size_t end = rest(start + schemes[s] + wwws[w]);
      if (end != npos) return end;
    }
  }
  return npos;
}

}  // namespace

bool url_matches(std::string_view text) {
  std::size_t path_from = text.size();
  while (path_from > 0 && is_path_char(text[path_from - 1])) --path_from;
  const auto whole = [&](std::size_t pos) { return rest_is_whole(text, pos, path_from) ? text.size() : npos; };
  return read_prefixes(text, 0, whole) == text.size();
}

match_t url_search(std::string_view text, std::size_t from) {
  const auto rest = [&](std::size_t pos) { return rest_end(text, pos); };
  for (std::size_t start = from; start < text.size(); ++start) {
    const std::size_t end = read_prefixes(text, start, rest);
    if (end != npos) return text_match_t{start, end - start};
  }
  return std::nullopt;
}

SONARO_PROFILE_END
}  // namespace sonaro::text_matchers
