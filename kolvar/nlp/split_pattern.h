#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace re2 {
class RE2;
}

namespace tts::nlp {

// The sentence tokenizer's "split_regex", compiled by RE2: matching takes
// time linear in the text scanned and never recurses, whatever the pattern.
// Patterns and texts are UTF-8. Immutable; copies share the compiled form.
class SplitPattern {
 public:
  SplitPattern() = default;
  // TTSException naming "split_regex" for a pattern RE2 refuses: a syntax
  // error, a construct it does not run (backreferences, lookaround) or a
  // compiled form beyond its memory budget; and for one that would match
  // single bytes (\C) or compiles to more than 500 instructions, which
  // bounds the work per byte scanned.
  explicit SplitPattern(const std::string& pattern);

  // Each match is looked for in the next kWindowBytes of the text (cut back
  // to a character boundary), and where there is none, again from half a
  // window on: a match of at most half a window is always found, a longer
  // one ends within the window it is found in. Without the window a pattern
  // whose attempt scans to the end of the text (a|[^.]*\.) costs the square
  // of the text; with it every byte is scanned at most kWindowBytes times.
  static constexpr size_t kWindowBytes = 1024;

  // Calls on_end with the byte offset just past each of the successive
  // non-overlapping matches, left to right; after an empty match the scan
  // moves on by one character. Nothing is called for an empty pattern object.
  // Answers the bytes the matcher was given to scan, all attempts together.
  size_t for_each_match_end(const std::string& text, const std::function<void(size_t)>& on_end) const;

 private:
  std::shared_ptr<const re2::RE2> expression_;
};

}  // namespace tts::nlp
