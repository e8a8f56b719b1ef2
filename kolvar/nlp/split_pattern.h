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

  // Calls on_end with the byte offset just past each of the successive
  // non-overlapping matches, left to right; after an empty match the scan
  // moves on by one character. Nothing is called for an empty pattern object.
  void for_each_match_end(const std::string& text, const std::function<void(size_t)>& on_end) const;

 private:
  std::shared_ptr<const re2::RE2> expression_;
};

}  // namespace tts::nlp
