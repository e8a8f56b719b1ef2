#pragma once
// Builds the platform's record of an engine result over the record of the
// result before it: a text equal to the one that stood at its place keeps
// its UTF-16 form, so a growing hypothesis costs its new words, not all of
// them, on every partial result. One per thread, not thread-safe.

#include <cstddef>
#include <string>
#include <vector>

#include "sonaro/engine/asr_result.h"
#include "sorvik1/recognition_result.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

class RecognitionRecordBuilder {
 public:
  // The record of `result` (texts widened, numbers copied bit for bit), valid
  // until the next call.
  const RecognitionResult& build(const sonaro_sdk::asr_result_t& result);
  // Texts the last build had to widen.
  std::size_t widened() const { return widened_; }

 private:
  void widen(const std::string& text, std::string& kept, vesk::BasicString<char16_t>& out);

  RecognitionResult record_;
  // The UTF-8 texts the record's texts were widened from.
  std::vector<std::string> hypothesis_texts_;
  std::vector<std::vector<std::string>> word_texts_;
  std::size_t widened_ = 0;
};

SONARO_PROFILE_END
}  // namespace sorvik1
