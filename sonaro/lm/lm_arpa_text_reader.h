#pragma once
// Reader of ARPA text language models shared by both model classes.
//
// Lines may end in LF or CR LF. Orders above 3 are refused. Unigram lines of
// the 1-gram section add their word to the model's vocabulary in file order;
// every other word is looked up (a word not yet known gets id 0, the unknown
// id of a new model). Back-off weights are dropped. Each n-gram reaches
// `sink` as its ids last word first.
//
// A section starts at a line that is exactly "\N-grams:"; each of its lines
// holds N words after the log-probability, plus the back-off weight below
// the highest order of the counts block. Any other line is a load error
// naming the line number.

#include <cstdint>
#include <functional>
#include <string>

#include "sonaro/lm/lm_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum class arpa_progress_t { stdout_carriage_return, stderr_lines };

struct arpa_read_result_t {
  bool ok = false;            // false: file missing or malformed (already logged)
  int64_t counted_lines = 0;  // non-empty lines after the counts block
};

// `words` is the number of ids (1..3); the unused ids are 0.
using arpa_ngram_sink_t = std::function<void(int words, const int32_t ids[3], float prob)>;

// Reads `path` into `model`'s vocabulary and hands every n-gram to `sink`.
// Number conversion errors throw std::invalid_argument / std::out_of_range.
arpa_read_result_t read_arpa_text(const std::string& path, lm_base_t& model, arpa_progress_t progress,
                                  const arpa_ngram_sink_t& sink);

SONARO_PROFILE_END
}  // namespace sonaro
