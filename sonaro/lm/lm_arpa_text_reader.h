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
// naming the line number. The counts block ends at its first line that is
// no count line; when that is already a section header (no empty line
// after the counts), it opens its section.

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
// Converts a log-probability column; throws on a text it does not accept.
using arpa_log_prob_parser_t = float (*)(const std::string& text);

// Reads `path` into `model`'s vocabulary and hands every n-gram to `sink`,
// each log-probability converted by `parse` (the models pass their
// generation's arpa_log_prob). A conversion that fails, of a log-probability
// or of a count line's order, leaves the call as the conversion's own kind of
// exception (std::invalid_argument, std::out_of_range, runtime_exception)
// whose message names the file, the line number and the line's text.
arpa_read_result_t read_arpa_text(const std::string& path, lm_base_t& model, arpa_progress_t progress,
                                  const arpa_ngram_sink_t& sink, arpa_log_prob_parser_t parse);

SONARO_PROFILE_END
}  // namespace sonaro
