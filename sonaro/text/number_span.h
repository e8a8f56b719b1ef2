#pragma once
// Finds the runs of words of a recognised hypothesis that together speak
// one number ("две тысячи двадцать пять" -> 2025), with the kind words
// around them (a month, the year, percent, number words), for the inverse
// normalisation. Words are read from the last to the first; a word that
// cannot continue the span being built closes it and may open the next.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/core/rec_word.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class transforms_dict_t;

struct number_span_t {
  bool closed = true;      // no span open (only the idle record)
  int32_t value = 0;       // the completed groups times their powers of ten
  int32_t group = 0;       // the group being built below `order`
  bool has_number = false;
  int begin = 0;           // first word
  int end = 0;             // one past the last word
  int kind_word = -1;      // index of the span's kind word, -1 without one
  int order = 0;           // power of ten that applies to `group`
  int group_class = 0;     // number_class of `group`
  int kind = 0;            // 0 a plain number, else the kind word's kind
  std::string prefix;      // "" or "0": written in front of the value
};

// 4 for 100 and above, 3 for 20..99, 2 for 10..19, 1 for 0..9, 0 below 0.
int number_class(int64_t n);

// The word's lookup key: upper case, yo as ye, trailing punctuation removed.
std::string number_word_key(std::string text);

// The spans, right to left, disjoint, each with begin < end. A spoken value
// of 2^31 or more does not fit a span: its words stay as they are (no span).
std::vector<number_span_t> find_number_spans(const transforms_dict_t& dict, const std::vector<rec_word_t>& words);

SONARO_PROFILE_END
}  // namespace sonaro
