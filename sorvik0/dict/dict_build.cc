// Building a dictionary from a word list by its grapheme rules, and
// extending it from alternative spellings.

#include <algorithm>

#include "sonaro/core/log.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/word_sample.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool dict_t::create_from_words(const std::vector<std::string>& list, std::vector<std::string>& skipped,
                               bool mark_end_on) {
  // With no grapheme rules nothing could be spelled, so the call gives up before clearing and the
  // dictionary keeps its present words.
  if (gr2sym.empty()) return false;
  {
    // The lock covers only the clearing. It is released before add_words_by_graphemes, which goes
    // through find_word and add_entry, not the _unlocked forms that transcribe_unlocked uses under
    // the mutex.
    std::lock_guard<std::mutex> lock(mutex);
    words.clear();
    entries.clear();
  }
  add_words_by_graphemes(list, skipped, mark_end_on);
  std::lock_guard<std::mutex> lock(mutex);
  add_sentence_marks();
  return true;
}

bool dict_t::add_words_by_graphemes(const std::vector<std::string>& list, std::vector<std::string>& skipped,
                                    bool mark_end_on) {
  for (const std::string& word : list) {
    std::string key = word;
    utf8_to_upper(key);
    // A word already present keeps its entry and does not count as skipped.
    if (find_word(key) >= 0) continue;
    const transcription_t ids = graphemes_to_symbols(key, mark_end_on);
    if (ids.empty()) {
      // Skipped words are kept in upper case, the form extend_from_file compares with.
      skipped.push_back(key);
    } else {
      add_entry(word, {ids});
    }
  }
  if (!skipped.empty()) {
    SONARO_LOG(LOG_INFO) << "WARNING. Skipped words count: " << skipped.size() << ": " << word_sample(skipped)
                         << "...";
  }
  return true;
}

void dict_t::extend_from_transforms(const std::vector<word_transform_t>& records, std::vector<std::string>& skipped,
                                    bool mark_end_on) {
  skipped.clear();
  std::vector<std::string> extended;
  for (const word_transform_t& record : records) {
    std::string key = record.text;
    utf8_to_upper(key);
    if (find_word(key) >= 0) continue;
    std::vector<transcription_t> kept;
    for (std::string spelling : record.parts) {
      // A blank and an underscore both end a word in graphemes_to_symbols, so with marking on, "AB
      // CD" becomes "AB_CD" and both B and D count as last letters.
      std::replace(spelling.begin(), spelling.end(), ' ', '_');
      utf8_to_upper(spelling);
      transcription_t ids = graphemes_to_symbols(spelling, mark_end_on);
      if (!ids.empty()) kept.push_back(std::move(ids));
    }
    // One usable spelling is enough. Rejected ones leave no gap: if the first of three fails, the
    // second is passed on as number 0.
    if (kept.empty()) {
      skipped.push_back(key);
      continue;
    }
    add_entry(record.text, kept);
    extended.push_back(key);
  }
  if (!extended.empty()) {
    SONARO_LOG(LOG_INFO) << "Extended from transfroms count: " << extended.size() << ": " << word_sample(extended)
                         << "...";
  }
  if (!skipped.empty()) {
    SONARO_LOG(LOG_INFO) << "WARNING. Extending from transform skipped words count: " << skipped.size() << ": "
                         << word_sample(skipped) << "...";
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
