#include "kolvar/nlp/split_pattern.h"

#include <re2/re2.h>

#include <algorithm>
#include <string>

#include "kolvar/io/tts_exception.h"
#include "kolvar/io/unsafe_library_call.h"

namespace tts::nlp {

namespace {

// Length of the UTF-8 character whose first byte is at `at`; 1 for a stray byte.
size_t character_length(const std::string& text, size_t at) {
  size_t next = at + 1;
  while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
  return next - at;
}

// Matching costs at most a few steps per instruction for each byte scanned;
// the default pattern has 15, and ".{1000}" 8004 (some 0.1 ms a character).
constexpr int kMaxProgramSize = 500;

// Whether the pattern holds \C (any single byte) outside a \Q...\E quote:
// its matches could end inside a character.
bool matches_bytes(const std::string& pattern) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '\\') continue;
    const char escaped = pattern[++i];
    if (escaped == 'C') return true;
    if (escaped == 'Q') {
      const size_t end = pattern.find("\\E", i + 1);
      if (end == std::string::npos) return false;
      i = end + 1;
    }
  }
  return false;
}

// The offset `bytes` past `from`, or the end of the text, moved back to the
// start of the character it falls in (never back to `from` itself).
size_t window_end(const std::string& text, size_t from, size_t bytes) {
  if (text.size() - from <= bytes) return text.size();
  size_t end = from + bytes;
  while (end > from + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

SplitPattern::SplitPattern(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto expression = io::call_unsafe_library("RE2", [&] { return std::make_shared<const re2::RE2>(pattern, options); });
  const std::string invalid = "Invalid \"split_regex\": ";
  if (!expression->ok()) throw TTSException(invalid + expression->error() + ".");
  if (matches_bytes(pattern)) {
    throw TTSException(invalid + "\\C matches single bytes, and a sentence must end between characters.");
  }
  if (expression->ProgramSize() > kMaxProgramSize) {
    throw TTSException(invalid + "it compiles to " + std::to_string(expression->ProgramSize()) +
                       " instructions, more than the " + std::to_string(kMaxProgramSize) +
                       " a split pattern may have.");
  }
  expression_ = std::move(expression);
}

size_t SplitPattern::for_each_match_end(const std::string& text, const std::function<void(size_t)>& on_end) const {
  if (!expression_) return 0;
  const re2::StringPiece whole(text);
  size_t from = 0;
  size_t offered = 0;
  re2::StringPiece match;
  while (from <= text.size()) {
    const size_t until = window_end(text, from, kWindowBytes);
    offered += until - from;
    const bool found = io::call_unsafe_library(
        "RE2", [&] { return expression_->Match(whole, from, until, RE2::UNANCHORED, &match, 1); });
    if (!found) {
      if (until == text.size()) break;
      from = std::max(window_end(text, from, kWindowBytes / 2), from + character_length(text, from));
      continue;
    }
    const size_t begin = match.data() != nullptr ? static_cast<size_t>(match.data() - text.data()) : from;
    const size_t end = begin + match.size();
    on_end(end);
    if (begin < end) {
      from = end;
    } else if (end < text.size()) {
      from = end + character_length(text, end);
    } else {
      break;
    }
  }
  return offered;
}

}  // namespace tts::nlp
