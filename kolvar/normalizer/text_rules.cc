#include "kolvar/normalizer/text_rules.h"

#include <string_view>

namespace tts::normalizer {

namespace {

constexpr std::string_view kOpeningQuote = "\xE2\x80\x9C";  // U+201C
constexpr std::string_view kLeftGuillemet = "\xC2\xAB";     // U+00AB
constexpr std::string_view kRightGuillemet = "\xC2\xBB";    // U+00BB

bool is_ascii_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool starts_with_at(std::string_view text, size_t pos, std::string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

std::string remove_bars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch != '|') out += ch;
  }
  return out;
}

std::string squeeze_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i > 0 && text[i - 1] == ' ') continue;
    out += text[i];
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t hit; (hit = text.find(from, start)) != std::string_view::npos; start = hit + from.size()) {
    out.append(text.substr(start, hit - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

// Length of the closing mark at `pos` before which a white-space character
// goes, 0 for none.
size_t closing_mark_length(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  if (std::string_view(".:;,?!)>}'").find(text[pos]) != std::string_view::npos) return 1;
  return starts_with_at(text, pos, kRightGuillemet) ? kRightGuillemet.size() : 0;
}

// Length of the opening mark at `pos` after which a white-space character
// goes, 0 for none.
size_t opening_mark_length(std::string_view text, size_t pos) {
  if (std::string_view("({<").find(text[pos]) != std::string_view::npos) return 1;
  return starts_with_at(text, pos, kLeftGuillemet) ? kLeftGuillemet.size() : 0;
}

std::string drop_space_before_closing_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_ascii_space(text[i]) && closing_mark_length(text, i + 1) > 0) continue;
    out += text[i];
  }
  return out;
}

std::string drop_space_after_opening_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t mark = opening_mark_length(text, i);
    if (mark == 0) {
      out += text[i++];
      continue;
    }
    out.append(text.substr(i, mark));
    i += mark;
    if (i < text.size() && is_ascii_space(text[i])) ++i;
  }
  return out;
}

// Pairs quotes from the left. A quote opens a pair with the next quote when
// the text between them, less at most one white-space character at each end,
// is non-empty and ends in a character that is not white space; otherwise it
// stays as it is and the next quote is tried as an opening one.
std::string tighten_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('"', i);
    if (open == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) {
      i = open;
      break;
    }
    size_t begin = open + 1;
    size_t end = close;  // one past the quoted text
    if (end > begin && is_ascii_space(text[end - 1])) --end;
    if (end > begin && !is_ascii_space(text[end - 1])) {
      if (is_ascii_space(text[begin])) ++begin;
      out += '"';
      out.append(text.substr(begin, end - begin));
      out += '"';
      i = close + 1;
    } else {
      out += '"';
      i = open + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::string trim_ascii_space(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_ascii_space(text[begin])) ++begin;
  while (end > begin && is_ascii_space(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string preprocess_text(const std::string& text) {
  return replace_all(squeeze_blanks(remove_bars(text)), "\"", kOpeningQuote);
}

std::string postprocess_text(const std::string& text) {
  std::string out = replace_all(squeeze_blanks(text), kOpeningQuote, "\"");
  out = drop_space_before_closing_marks(out);
  out = drop_space_after_opening_marks(out);
  out = tighten_quotes(out);
  return trim_ascii_space(out);
}

}  // namespace tts::normalizer
