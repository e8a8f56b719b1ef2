#include "kolvar/nlp/split_pattern.h"

#include <re2/re2.h>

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

void SplitPattern::for_each_match_end(const std::string& text, const std::function<void(size_t)>& on_end) const {
  if (!expression_) return;
  const re2::StringPiece whole(text);
  size_t from = 0;
  re2::StringPiece match;
  const auto next_match = [&] {
    return io::call_unsafe_library(
        "RE2", [&] { return expression_->Match(whole, from, text.size(), RE2::UNANCHORED, &match, 1); });
  };
  while (from <= text.size() && next_match()) {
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
}

}  // namespace tts::nlp
