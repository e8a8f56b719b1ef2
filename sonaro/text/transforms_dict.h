#pragma once
// The numbers-to-words dictionary: the word material with which the text
// transforms spell digits and the inverse normalisation reads number words
// back. Loaded once from a JSON member of a model archive, then shared
// read-only through shared pointers, without locks, by every consumer.
//
// File sections (all optional; a section of the wrong JSON type is ignored):
//   "SYMBOLS"    {character: word}       the word spoken for a symbol
//   "SPECWORDS"  {name: word}            "YEAR", "PERCENT", "NUMBER", "INT"
//   "MONTHS"     [name, ...]             January first
//   "UNITS"      {number: words}         0..19, tens, hundreds; "fem;masc" variants
//   "NUMORDERED" {number: word}          ordinal words, also for 1000, 10^6, ...
//   "ORDERS"     {exponent: {"GENDER": "MALE" | other, "NAMES": [one, few, many]}}
//   "MORPHEMS"   {word: {tag: form}}     tags such as "gent", "mascsinggent"
// Number keys are read as std::stoi reads them: " 3" is 3, "-3" is -3,
// "12a" is 12; a key that is no number is skipped, one beyond int32 throws.
// Lines of the file are joined without separators. The legacy generation's
// load (sorvik0/lm/transforms_dict_load.cc) also throws for a key that is no
// number and leaves the derived tables empty.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct order_info_t {
  int32_t gender = 0;              // 1 masculine ("MALE"), 0 otherwise
  std::vector<std::string> names;  // for the plural classes one, few, many
};

// Kinds of the special words in word_kinds.
enum number_word_kind : int32_t {
  word_kind_month_gent = 1,     // a month name in the genitive
  word_kind_year_sing = 2,      // a singular form of the year word (not accusative)
  word_kind_year_other = 3,     // another form of the year word
  word_kind_percent = 4,        // a form of the percent word
  word_kind_number_sing = 5,    // a singular form of the number word
};

class transforms_dict_t {
 public:
  // Reads member `file` of the archive `path` into this empty dictionary.
  // False when the member is missing or no JSON (logged at DEBUG); the
  // dictionary then stays empty. A number key beyond int32 throws
  // std::out_of_range; the sections read before it stay.
  bool load(std::string path, std::string file);

  // A symbol is one whole UTF-8 character (the first of its key): kept by
  // its first byte alone, a character such as "€" would also be read for
  // every other character sharing that byte, and never after a number.
  std::unordered_map<std::string, std::string> symbols;
  std::unordered_map<int32_t, std::string> units;
  std::unordered_map<int32_t, order_info_t> orders;
  std::unordered_map<int32_t, std::string> ordinals;
  std::unordered_map<std::string, std::string> forms;  // word + tag -> form
  std::unordered_map<std::string, std::string> spec_words;
  std::vector<std::string> months;
  // Derived when loading, keyed as number words are looked up: upper case,
  // Ё as Е. Sources are walked in ascending number order, so of two sources
  // of one word the later (larger) one keeps it.
  std::unordered_map<std::string, int32_t> word_kinds;
  std::unordered_map<std::string, int32_t> cardinal_words;  // every cardinal word and form -> value
  std::unordered_map<std::string, int32_t> ordinal_words;   // singular ordinal forms -> value
  std::unordered_map<std::string, int32_t> order_words;     // order names -> exponent (not 0)
};

SONARO_PROFILE_END
}  // namespace sonaro
