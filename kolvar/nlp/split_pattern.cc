#include "kolvar/nlp/split_pattern.h"

#include <re2/re2.h>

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

}  // namespace

SplitPattern::SplitPattern(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto expression = io::call_unsafe_library("RE2", [&] { return std::make_shared<const re2::RE2>(pattern, options); });
  if (!expression->ok()) throw TTSException("Invalid \"split_regex\": " + expression->error() + ".");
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
