#pragma once
// Pronunciation dictionary of the legacy generation: upper-cased words to
// transcriptions (sequences of 16-bit acoustic symbol ids), with what it
// takes to transcribe a word that has no entry: the symbol inventory, the
// grapheme-to-symbol rules and the grapheme labels an acoustic network emits.
//
// Made empty with std::make_shared<dict_t>() and filled once by its owner
// (load, or set_gr2sym and the building operations) before it is published;
// then shared by every pipeline of the model. It still grows afterwards:
// transcribe with `add` (and so text_to_ids) and add_entry append entries
// from any thread. Every operation that reads or writes the word index, the
// entries or the counters after publication takes `mutex`; the symbol and
// grapheme tables are fixed once built and read without it. Owners read the
// members directly only before publication, or under `mutex`.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"
#include "sonaro/text/text_word_transform.h"
#include "sorvik0/dict/gr2sym_list.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_t {
 public:
  // Symbol ids; widened with sign when they leave the dictionary as integers.
  using transcription_t = std::vector<int16_t>;
  // {the word as first spelled, its transcriptions in the order added}.
  using entry_t = std::pair<std::string, std::vector<transcription_t>>;

  // Ids are 16-bit and signed: an inventory never grows past this many.
  static constexpr std::size_t kMaxSymbols = 32768;

  dict_t();
  dict_t(const dict_t&) = delete;
  dict_t& operator=(const dict_t&) = delete;

  // --- Loading (dict_load.cc) ---

  // Empties the words and entries, then reads from the archive at `path`:
  // the symbols from `sym_file` (a grapheme-to-symbol list when the name
  // holds "gr2sym"), the optional grapheme labels of `dict_file` + ".gr",
  // and the word list `dict_file` ("word sym sym ..." per line; a word on
  // several lines gets one transcription per line). With `mark_end` word-final
  // symbols carry "_E". Adds "<s>" and "</s>" as entries without index key
  // when the list lacks them. Every failure logs ERROR and throws
  // model_not_found_exception (a missing label file is only INFO).
  void load(std::string path, std::string dict_file, std::string sym_file, bool mark_end, int separator_mode);
  // Rebuilds the symbol tables from grapheme rules ("SIL" 0, "UNK" 1, then
  // each rule's symbol, and with `mark_end` its "_E" twin); the first rule
  // of a grapheme wins. False for an empty pointer or an inventory past
  // kMaxSymbols.
  bool set_gr2sym(const std::shared_ptr<gr2sym_list_t>& list, bool mark_end);
  // Adds the symbols of a symbol file (one name per line) to the tables.
  // False when the reader is not open or the inventory passes kMaxSymbols.
  bool load_sym_file(const iof_t& reader, bool mark_end);
  // Adds the lines of the word list `file` whose upper-cased word is in
  // `words` (upper-cased words); bad lines are logged and skipped. When any
  // was found, `words` becomes the requested words not found (sorted,
  // unique); otherwise it stays as given. False when the file is missing.
  bool extend_from_file(std::string path, std::string file, std::vector<std::string>& words, bool mark_end);

  // --- Lookups (dict.cc); each takes `mutex` briefly ---

  // Appends the transcriptions to the entry of the upper-cased word, or
  // makes a new entry that keeps `word` as spelled. Always true.
  bool add_entry(const std::string& word, const std::vector<transcription_t>& transcriptions);
  // Entry index of `word` as given (callers upper-case it), or -1.
  int find_word(const std::string& word) const;
  // The id of "UNK" (1 once symbols are loaded).
  int unk_id() const;
  // Size of the word index (entries without key, "<s>" and "</s>", excluded).
  std::size_t words_count() const;

  // --- Transcription (dict_transcribe.cc) ---

  // The rule transcription of an upper-cased UTF-8 word: word-break
  // characters, U+2019 and U+0060 are skipped; with `mark_end` a letter
  // that ends a word (nothing but skipped characters follow it, or a run of
  // them holding a blank or "_") gets its "_E" symbol unless the symbol
  // begins with "<". Empty when a character has no rule (DEBUG). A rule to
  // an unknown symbol logs ERROR and throws incorrect_use_exception;
  // malformed UTF-8 throws std::range_error "bad conversion". No lock.
  transcription_t graphemes_to_symbols(const std::string& word, bool mark_end) const;
  // Transcription `n` (0 = first) of the word's entry, or of its rule
  // transcription (stored when `add`); empty when there is none.
  transcription_t transcribe(const std::string& word, bool add, int n);
  // The symbol names of transcription 0 into `names` (emptied first);
  // true when there is one.
  bool transcribe_to_symbols(const std::string& word, std::vector<std::string>& names, bool add);
  // The symbol ids of a text (words split at blanks, unknown ones added),
  // separators placed by the separator mode (0 none, 1 before each word,
  // 2 before each symbol, 3 at the start; every positive mode one at the
  // end); a word without transcription gives "UNK" and sets `unknown`.
  // With `count` each emitted id's counter grows by one. One lock for the call.
  std::vector<int32_t> text_to_ids(const std::string& text, bool& unknown, bool count);
  // The letters of entry n's first transcription (symbol graphemes); empty
  // for an index that is no entry, an entry without transcription, or one
  // holding a symbol without grapheme (ERROR).
  std::string entry_graphemes(int n) const;
  // The grapheme label id of each character of `word` ("-", "_", "'", ".",
  // ",", "!", "?" skipped); labels of several bytes (one UTF-8 character)
  // match too. Empty, after an ERROR, when a character has no label. No lock.
  std::vector<int32_t> word_to_grapheme_ids(const std::string& word) const;

  // --- Building (dict_build.cc); run before publication ---

  // Empties words and entries and adds every word by its rules; the words
  // that have none go to `skipped`. False, changing nothing, without rules.
  bool create_from_words(const std::vector<std::string>& words, std::vector<std::string>& skipped, bool mark_end);
  // The working part of create_from_words, also used to add to a built
  // dictionary. Always true.
  bool add_words_by_graphemes(const std::vector<std::string>& words, std::vector<std::string>& skipped,
                              bool mark_end);
  // Each record's word not yet present gets the rule transcriptions of its
  // candidate spellings (`parts`; blanks as "_"); words none of whose
  // spellings transcribe go to `skipped` (emptied first).
  void extend_from_transforms(const std::vector<word_transform_t>& records, std::vector<std::string>& skipped,
                              bool mark_end);

  // Members, in this order (see the header comment for when to read them).
  std::map<std::string, int> words;                      // upper-cased word -> entry index
  std::vector<entry_t> entries;                          // insertion order
  std::unordered_map<std::string, int16_t> symbols;      // symbol name -> id
  std::vector<std::string> symbol_names;                 // id -> name
  std::unordered_map<std::string, int> grapheme_ids;     // grapheme label -> id
  std::vector<std::string> graphemes;                    // id -> grapheme label; "<BLK>" 0
  std::unordered_map<char16_t, std::string> gr2sym;      // code unit -> symbol name (no "_E")
  std::vector<std::string> symbol_graphemes;             // id -> letter (UTF-8); grapheme rules only
  std::vector<int32_t> symbol_counters;                  // id -> times text_to_ids counted it
  transcription_t unknown_transcription;                 // nothing fills it: empty
  bool mark_end = false;
  int separator_mode = 0;
  int separator_id = 0;                                  // "SIL"
  std::set<char16_t> word_breaks;                        // blank . - _ ' , ! ? ; :
  mutable std::mutex mutex;

 private:
  bool add_entry_unlocked(const std::string& word, const std::vector<transcription_t>& transcriptions);
  int find_word_unlocked(const std::string& word) const;
  transcription_t transcribe_unlocked(const std::string& word, bool add, int n);
  // Gives `name` the next id (overwriting an earlier id of the name);
  // false when the inventory is full.
  bool append_symbol(const std::string& name);
  // Entries "<s>" and "</s>" without index key, unless the index has them.
  void add_sentence_marks();
  // The id of a word-list symbol field (with the word-end rule when `last`
  // and `mark_end`), or -1 when the symbol is unknown.
  int word_list_symbol(const std::string& field, bool last, bool mark_end) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
