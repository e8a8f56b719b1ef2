#pragma once
// Helpers of the post-processor tests: a four-label subword dictionary and
// a source that reports a fixed frame shift.

#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/lm/dict_base.h"

namespace sonaro::postproc_test {

// Labels 0 "<b>", 1 "a", 2 "xyzzy", 3 "cd"; each word of a text is spelled
// by the ids listed in `spellings` (unknown words give nothing).
class tiny_dict_t : public dict_base_t {
 public:
  dict_transcription_t transcribe(std::string word) override { return {word, {}}; }
  std::string decode(std::vector<int16_t>) override { return {}; }
  std::vector<int32_t> encode_text(std::string text, bool* has_unknown, int) override {
    std::vector<int32_t> ids;
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t end = std::min(text.find(' ', pos), text.size());
      const std::string word = text.substr(pos, end - pos);
      pos = end + 1;
      if (word.empty()) continue;
      bool found = false;
      for (const auto& [w, spelled] : spellings) {
        if (w == word) {
          ids.insert(ids.end(), spelled.begin(), spelled.end());
          found = true;
        }
      }
      if (!found && has_unknown) *has_unknown = true;
    }
    return ids;
  }
  int32_t vocab_size() override { return 4; }
  int16_t unk_id() override { return 0; }
  int16_t pad_id() override { return 0; }
  int16_t eos_id() override { return 0; }
  std::string id_to_subword(int32_t id) override {
    static const char* names[] = {"<b>", "a", "xyzzy", "cd"};
    if (id < 0 || id >= 4) throw std::out_of_range("no such label");
    return names[id];
  }
  void clear_ext() override {}

  std::vector<std::pair<std::string, std::vector<int32_t>>> spellings;
};

class shift_source_t : public proc_t {
 public:
  shift_source_t(std::shared_ptr<model_t> m, float shift_) : proc_t(std::move(m)), shift(shift_) {}
  float frame_shift() override { return shift; }
  float shift;
};

}  // namespace sonaro::postproc_test
