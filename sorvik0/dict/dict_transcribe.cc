// Transcription of words and texts, and the way back to letters.

#include <algorithm>
#include <string_view>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/text/text_utf8_char.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/utf16_units.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

constexpr char16_t kRightQuote = 0x2019;
constexpr char16_t kGraveAccent = 0x0060;

}  // namespace

// Looks up each UTF-16 unit in the rules, then the resulting name in the symbol table. Letters are
// matched exactly, so callers convert to upper case first. The result is empty when a letter has
// no rule or when nothing but skipped characters is given, and callers treat both as a word that
// cannot be spelled.
dict_t::transcription_t dict_t::graphemes_to_symbols(const std::string& word, bool mark_end_on) const {
  const std::u16string units = utf8_to_utf16(word);
  const auto skipped = [&](char16_t c) { return word_breaks.count(c) != 0 || c == kRightQuote || c == kGraveAccent; };
  // A letter ends its word when no letter follows it before a blank, an
  // underscore or the end: "AB." ends in B just as "AB" does.
  const auto ends_word = [&](std::size_t p, bool& at_end) {
    for (std::size_t q = p + 1; q < units.size(); ++q) {
      if (units[q] == u' ' || units[q] == u'_') return true;
      if (!skipped(units[q])) return false;
    }
    // Set only when the scan reaches the end of the string. In "AB_CD" both B and D end a word,
    // but only D sets at_end.
    at_end = true;
    return true;
  };
  transcription_t ids;
  for (std::size_t p = 0; p < units.size(); ++p) {
    const char16_t c = units[p];
    if (skipped(c)) continue;
    const auto rule = gr2sym.find(c);
    if (rule == gr2sym.end()) {
      SONARO_LOG(LOG_DEBUG) << "WARNING! DICT: undefined liter: " << utf16_unit_to_utf8(c)
                            << ". Word is skipped: " << word;
      // One letter without a rule rejects the word, and the ids gathered so far are dropped.
      return {};
    }
    std::string name = rule->second;
    bool at_end = false;
    // ends_word must run before at_end is read. A name starting with '<' stays unmarked at the end
    // of the string but is marked before a blank or underscore.
    if (mark_end_on && ends_word(p, at_end) && !(at_end && name[0] == '<')) name += "_E";
    const auto symbol = symbols.find(name);
    // Here the rules and the symbol table disagree, for example when marking is asked for but the
    // table has no "_E" names. That concerns the setup, not one word, hence the exception.
    if (symbol == symbols.end()) {
      SONARO_LOG(LOG_ERROR) << "DICT: undefined symbol: '" << name << "' for word: " << word;
      throw incorrect_use_exception("DICT: undefined symbol... please check config and model.");
    }
    ids.push_back(symbol->second);
  }
  return ids;
}

dict_t::transcription_t dict_t::transcribe(const std::string& word, bool add, int n) {
  std::lock_guard<std::mutex> lock(mutex);
  return transcribe_unlocked(word, add, n);
}

// The caller must hold the mutex. text_to_ids locks once for a whole text, and std::mutex is not
// recursive, so it has to call this form rather than transcribe.
dict_t::transcription_t dict_t::transcribe_unlocked(const std::string& word, bool add, int n) {
  std::string key = word;
  utf8_to_upper(key);
  const int index = find_word_unlocked(key);
  if (index >= 0) {
    const auto& list = entries[static_cast<std::size_t>(index)].second;
    // A known word with no transcription number n is not spelled by the rules instead. For a word
    // not found, n plays no part.
    if (n < 0 || static_cast<std::size_t>(n) >= list.size()) return unknown_transcription;
    return list[static_cast<std::size_t>(n)];
  }
  transcription_t ids = graphemes_to_symbols(key, mark_end);
  if (ids.empty()) return unknown_transcription;
  if (add) add_entry_unlocked(word, {ids});
  return ids;
}

bool dict_t::transcribe_to_symbols(const std::string& word, std::vector<std::string>& names, bool add) {
  names.clear();
  const transcription_t ids = transcribe(word, add, 0);
  for (const int16_t id : ids) {
    if (id < 0 || static_cast<std::size_t>(id) >= symbol_names.size()) {
      SONARO_LOG(LOG_ERROR) << "DICT: symbol id " << id << " of word '" << word << "' is not a symbol";
      names.clear();
      return false;
    }
    names.push_back(symbol_names[static_cast<std::size_t>(id)]);
  }
  // An empty transcription also gives false, so `names` is either complete or empty.
  return !ids.empty();
}

std::vector<int32_t> dict_t::text_to_ids(const std::string& text, bool& unknown, bool count) {
  std::lock_guard<std::mutex> lock(mutex);
  unknown = false;
  std::vector<int32_t> result;
  const auto emit = [&](int32_t id) {
    result.push_back(id);
    // An id outside the counter table is still put out, just not counted.
    if (count && id >= 0 && static_cast<std::size_t>(id) < symbol_counters.size()) {
      ++symbol_counters[static_cast<std::size_t>(id)];
    }
  };
  // For words with ids 5 6 and 7, and s as separator, mode 0 gives 5 6 7, mode 1 gives s 5 6 s 7
  // s, mode 2 gives s 5 s 6 s 7 s, and mode 3 gives s 5 6 7 s.
  if (separator_mode == 3) emit(separator_id);
  for (const std::string& word : split_string(text, " ")) {
    // With marking on, a word such as "<s>" is left out entirely, without even a separator.
    if (mark_end && word[0] == '<') continue;
    if (separator_mode == 1) emit(separator_id);
    // Newly spelled words are stored, so converting a text can enlarge the dictionary.
    const transcription_t ids = transcribe_unlocked(word, true, 0);
    if (ids.empty()) {
      unknown = true;
      if (separator_mode == 2) emit(separator_id);
      // An unspellable word becomes a single unknown id, and the rest of the text is still
      // converted.
      emit(unk_id());
      continue;
    }
    for (const int16_t id : ids) {
      if (separator_mode == 2) emit(separator_id);
      emit(id);
    }
  }
  if (separator_mode > 0) emit(separator_id);
  return result;
}

std::string dict_t::entry_graphemes(int n) const {
  std::lock_guard<std::mutex> lock(mutex);
  if (n < 0 || static_cast<std::size_t>(n) >= entries.size()) {
    SONARO_LOG(LOG_ERROR) << "DICT: no entry " << n << " among " << entries.size();
    return {};
  }
  const entry_t& entry = entries[static_cast<std::size_t>(n)];
  if (entry.second.empty()) return {};
  std::string text;
  for (const int16_t id : entry.second.front()) {
    // set_gr2sym fills this table and load_sym_file does not, so symbols from a symbol file may
    // have no letter. One such id empties the whole result.
    if (id < 0 || static_cast<std::size_t>(id) >= symbol_graphemes.size()) {
      SONARO_LOG(LOG_ERROR) << "DICT: symbol id " << id << " of word '" << entry.first << "' has no grapheme";
      return {};
    }
    text += symbol_graphemes[static_cast<std::size_t>(id)];
  }
  return text;
}

std::vector<int32_t> dict_t::word_to_grapheme_ids(const std::string& word) const {
  static constexpr std::string_view kSkipped = "-_'.,!?";
  std::vector<int32_t> ids;
  for (std::size_t pos = 0; pos < word.size();) {
    // Steps by whole UTF-8 characters because the labels are stored as strings, one per line of
    // the label file. Case is not changed, so the word must be written as the labels are.
    const std::size_t length = utf8_char_length(word, pos);
    const std::string letter = word.substr(pos, length);
    pos += length;
    if (length == 1 && kSkipped.find(letter[0]) != std::string_view::npos) continue;
    const auto label = grapheme_ids.find(letter);
    if (label == grapheme_ids.end()) {
      SONARO_LOG(LOG_ERROR) << "DICT: undefined graphem '" << letter << "' on word: '" << word << "'";
      return {};
    }
    ids.push_back(label->second);
  }
  return ids;
}

SONARO_PROFILE_END
}  // namespace sonaro
