#pragma once
// Subword dictionary: spells words as sequences of subword ids (the
// acoustic network's or a post-processing network's output units) and
// turns ids back into text. Read-only once built; every operation may run
// on many threads at once (see the implementation for the extension).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct dict_transcription_t {
  std::string word;                             // exactly as passed in
  std::vector<std::vector<int16_t>> spellings;  // possibly empty
};

class dict_base_t {
 public:
  virtual ~dict_base_t() = default;
  virtual dict_transcription_t transcribe(std::string word) = 0;
  virtual std::string decode(std::vector<int16_t> ids) = 0;
  // Ids of the words of `text` (split at blanks) with separator pads by
  // `mode` (0 none; 1 around words; 2 around ids; 3 at start and end; above
  // 3 at the end); `has_unknown` reports a word that could not be spelled.
  virtual std::vector<int32_t> encode_text(std::string text, bool* has_unknown, int mode) = 0;
  virtual int32_t vocab_size() = 0;
  virtual int16_t unk_id() = 0;
  virtual int16_t pad_id() = 0;
  virtual int16_t eos_id() = 0;
  virtual std::string id_to_subword(int32_t id) = 0;
  virtual void clear_ext() = 0;
};

using dict_ptr_t = std::shared_ptr<dict_base_t>;

SONARO_PROFILE_END
}  // namespace sonaro
