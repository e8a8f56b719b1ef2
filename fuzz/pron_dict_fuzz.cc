// The legacy pronunciation dictionary's files of a model archive (input: the
// symbol list, kPartSeparator, the word list "d.dic", kPartSeparator, its
// grapheme labels "d.dic.gr", kPartSeparator, words, one a line, to look up
// in the word list and to transcribe). The symbol list is read once as a
// symbol file with word-end marks and once as a grapheme-to-symbol list.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sorvik0/dict/dict.h"

namespace {

// Every id the dictionary hands out names a symbol it holds.
void check(const sonaro::dict_t& dict) {
  if (dict.symbol_names.size() > sonaro::dict_t::kMaxSymbols) __builtin_trap();
  for (const auto& [name, id] : dict.symbols) {
    if (id < 0 || static_cast<std::size_t>(id) >= dict.symbol_names.size()) __builtin_trap();
  }
  for (const auto& [word, index] : dict.words) {
    if (index < 0 || static_cast<std::size_t>(index) >= dict.entries.size()) __builtin_trap();
  }
  for (const auto& entry : dict.entries) {
    for (const auto& ids : entry.second) {
      for (const int16_t id : ids) {
        if (id < 0 || static_cast<std::size_t>(id) >= dict.symbol_names.size()) __builtin_trap();
      }
    }
  }
}

void exercise(sonaro::dict_t& dict, const std::string& archive, const std::vector<std::string>& words) {
  check(dict);
  std::vector<std::string> request = words;
  dict.extend_from_file(archive, "d.dic", request, dict.mark_end);
  std::vector<std::string> skipped;
  try {
    dict.add_words_by_graphemes(words, skipped, dict.mark_end);
    for (const std::string& w : words) {
      std::vector<std::string> names;
      dict.transcribe_to_symbols(w, names, true);
      dict.word_to_grapheme_ids(w);
    }
    bool unknown = false;
    dict.separator_mode = static_cast<int>(words.size() % 4);
    dict.text_to_ids(words.empty() ? std::string() : words[0], unknown, true);
  } catch (const sonaro::incorrect_use_exception&) {  // a rule to an unknown symbol
  } catch (const std::range_error&) {                 // malformed UTF-8
  }
  check(dict);
  for (std::size_t i = 0; i < dict.entries.size() && i < 64; ++i) dict.entry_graphemes(static_cast<int>(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  log_t::instance().level = 0;  // the legacy generation's own log
  const std::vector<std::string> parts = fuzz::split_parts(data, size, 4);
  const std::string archive = fuzz::write_archive(
      "pron_dict.zarc", {{"d.sym", parts[0]}, {"d.gr2sym", parts[0]}, {"d.dic", parts[1]}, {"d.dic.gr", parts[2]}});
  const std::vector<std::string> words = split_string(parts[3], "\n");
  for (const bool rules : {false, true}) {
    dict_t dict;
    try {
      dict.load(archive, "d.dic", rules ? "d.gr2sym" : "d.sym", !rules, 0);
    } catch (const model_not_found_exception&) {
      continue;
    } catch (const std::range_error&) {
      continue;
    }
    exercise(dict, archive, words);
  }
  return 0;
}
