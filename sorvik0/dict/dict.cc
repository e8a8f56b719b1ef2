/*
 * Keeps words as an index from upper-cased spelling to a position in `entries`, which this code
 * only appends to, so stored positions stay valid. The locking calls hand over to the _unlocked
 * forms; the mutex is not recursive, so code that already holds it must use those. Symbol ids are
 * likewise positions in `symbol_names`.
 */
#include "sorvik0/dict/dict.h"

#include "sonaro/text/text_utf8_upper.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

dict_t::dict_t() : word_breaks{u' ', u'.', u'-', u'_', u'\'', u',', u'!', u'?', u';', u':'} {}

bool dict_t::add_entry(const std::string& word, const std::vector<transcription_t>& transcriptions) {
  std::lock_guard<std::mutex> lock(mutex);
  return add_entry_unlocked(word, transcriptions);
}

bool dict_t::add_entry_unlocked(const std::string& word, const std::vector<transcription_t>& transcriptions) {
  std::string key = word;
  utf8_to_upper(key);
  const auto found = words.find(key);
  if (found != words.end()) {
    auto& list = entries[static_cast<std::size_t>(found->second)].second;
    list.insert(list.end(), transcriptions.begin(), transcriptions.end());
    return true;
  }
  // Must come before the append, as the current size is the position the new entry will get.
  words.emplace(std::move(key), static_cast<int>(entries.size()));
  entries.emplace_back(word, transcriptions);
  return true;
}

int dict_t::find_word(const std::string& word) const {
  std::lock_guard<std::mutex> lock(mutex);
  return find_word_unlocked(word);
}

int dict_t::find_word_unlocked(const std::string& word) const {
  const auto found = words.find(word);
  return found == words.end() ? -1 : found->second;
}

// Falls back to 0 while no "UNK" is loaded, and takes no lock.
int dict_t::unk_id() const {
  const auto found = symbols.find("UNK");
  return found == symbols.end() ? 0 : found->second;
}

std::size_t dict_t::words_count() const {
  std::lock_guard<std::mutex> lock(mutex);
  return words.size();
}

bool dict_t::append_symbol(const std::string& name) {
  // The last id given is 32767, the largest int16_t.
  if (symbol_names.size() >= kMaxSymbols) return false;
  symbols[name] = static_cast<int16_t>(symbol_names.size());
  symbol_names.push_back(name);
  return true;
}

void dict_t::add_sentence_marks() {
  for (const char* mark : {"<s>", "</s>"}) {
    std::string key = mark;
    utf8_to_upper(key);
    if (words.find(key) == words.end()) entries.emplace_back(mark, std::vector<transcription_t>{});
  }
}

int dict_t::word_list_symbol(const std::string& field, bool last, bool mark_end_on) const {
  std::string name = field;
  const bool has_end = name.size() >= 2 && name.compare(name.size() - 2, 2, "_E") == 0;
  // With marks on, a final "A" is looked up as "A_E", while "A_E" and names beginning with "<"
  // stay as they are.
  if (last && mark_end_on && name[0] != '<' && !has_end) name += "_E";
  const auto found = symbols.find(name);
  return found == symbols.end() ? -1 : found->second;
}

SONARO_PROFILE_END
}  // namespace sonaro
