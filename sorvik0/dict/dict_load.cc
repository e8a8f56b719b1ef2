// Loading a dictionary from the files of a model archive.

#include <set>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/member_limits.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/utf16_units.h"
#include "sorvik0/dict/word_sample.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

[[noreturn]] void not_found() { throw model_not_found_exception(); }

// The size test keeps size() - 2 from wrapping around on names shorter than two characters. "A_E"
// gives true, "A" and "E" give false.
bool ends_with_end_mark(const std::string& name) {
  return name.size() >= 2 && name.compare(name.size() - 2, 2, "_E") == 0;
}

// Calls `each` with every non-empty line of an open reader.
template <typename F>
void for_each_line(if_t& reader, F&& each) {
  // The buffer is reused, so `each` must copy whatever it keeps of a line. Returning from `each`
  // skips one line and does not stop the reading.
  std::string line;
  while (!reader.eof()) {
    reader.getline(line, '\n');
    if (!line.empty()) each(line);
  }
}

}  // namespace

// Symbols are loaded before the word list because each word line is turned into symbol ids at
// once. The mutex is not taken here, so no other thread may use the dictionary meanwhile. The old
// words are cleared first, so a load that throws does not bring them back.
void dict_t::load(std::string path, std::string dict_file, std::string sym_file, bool mark_end_on,
                  int separator_mode_) {
  words.clear();
  entries.clear();
  mark_end = mark_end_on;
  separator_mode = separator_mode_;
  zarc_map_t archives;

  // The name alone decides the format. A gr2sym list replaces the symbol tables and supplies
  // spelling rules, while a symbol file only adds names and leaves the rules as they were.
  if (sym_file.find("gr2sym") != std::string::npos) {
    const iof_t reader = archives.open_file(path, sym_file, member_kind_t::gr2sym);
    if (!reader->is_open()) {
      SONARO_LOG(LOG_ERROR) << "DICT: gr2sym file not found: " << sym_file;
      not_found();
    }
    // A malformed line makes the reader return null, which is refused here. A list without lines
    // is not null and is accepted, leaving just "SIL" and "UNK".
    if (!set_gr2sym(read_gr2sym_list(reader), mark_end)) {
      SONARO_LOG(LOG_ERROR) << "DICT: gr2sym list is not created. check file " << sym_file;
      not_found();
    }
    SONARO_LOG(LOG_INFO) << "DICT: syms are loaded from gr2sym file: " << sym_file;
  } else {
    const iof_t reader = archives.open_file(path, sym_file, member_kind_t::dictionary);
    if (!reader->is_open()) {
      SONARO_LOG(LOG_ERROR) << "DICT: phone file not found: " << sym_file;
      not_found();
    }
    if (!load_sym_file(reader, mark_end)) {
      SONARO_LOG(LOG_ERROR) << "DICT: phones is not created. check file " << sym_file;
      not_found();
    }
    SONARO_LOG(LOG_INFO) << "DICT: syms are loaded from sym file: " << sym_file << ".sym";
  }

  // The label file is optional and its suffix is added to the full name: "words.dic" leads to
  // "words.dic.gr".
  const std::string labels_file = dict_file + ".gr";
  if (const iof_t labels = archives.open_file(path, labels_file, member_kind_t::dictionary); labels->is_open()) {
    grapheme_ids.emplace("<BLK>", 0);
    if (graphemes.empty()) graphemes.push_back("<BLK>");
    for_each_line(*labels, [&](const std::string& line) {
      // The next id is the current size, and a label is appended only if it was new, so ids stay
      // equal to positions in `graphemes`. Starting from empty tables, "<BLK>" is 0, the first
      // label is 1, and a repeated line uses up no id.
      if (grapheme_ids.emplace(line, static_cast<int>(graphemes.size())).second) graphemes.push_back(line);
    });
  } else {
    SONARO_LOG(LOG_INFO) << "DICT: graphems file not found: " << labels_file;
  }

  const iof_t list = archives.open_file(path, dict_file, member_kind_t::dictionary);
  if (!list->is_open()) {
    SONARO_LOG(LOG_ERROR) << "DICT: Dict file not found: " << dict_file;
    not_found();
  }
  for_each_line(*list, [&](const std::string& line) {
    const std::vector<std::string> fields = split_string(line, " \t");
    transcription_t ids;
    for (std::size_t i = 1; i < fields.size(); ++i) {
      // Field 0 is the word and only the final field is flagged as last. For "CAT K AE T", i runs
      // from 1 to 3 and the flag is true at 3. One unknown symbol ends the whole load.
      const int id = word_list_symbol(fields[i], i + 1 == fields.size(), mark_end);
      if (id < 0) {
        SONARO_LOG(LOG_ERROR) << "DICT: undefined phone '" << fields[i] << "' on line: '" << line << "'";
        not_found();
      }
      ids.push_back(static_cast<int16_t>(id));
    }
    // Catches a word without symbols and also a line of blanks, which has no fields, so fields[0]
    // below always exists.
    if (ids.empty()) {
      SONARO_LOG(LOG_ERROR) << "DICT: untranscripted line: '" << line << "'";
      not_found();
    }
    add_entry_unlocked(fields[0], {ids});
  });
  add_sentence_marks();
}

// Renumbers the symbols but leaves the entries alone, and those hold ids of the former numbering.
// Set the rules before filling in words, as load and build_from_vocabulary do.
bool dict_t::set_gr2sym(const std::shared_ptr<gr2sym_list_t>& list, bool mark_end_on) {
  if (!list) {
    SONARO_LOG(LOG_ERROR) << "DICT: graphemes to symbols dict is not loaded. Extension is impossible.";
    return false;
  }
  // Built aside and swapped in, so a refused list leaves the tables as they were.
  dict_t built;
  for (const char* name : {"SIL", "UNK"}) {
    built.append_symbol(name);
    built.symbol_graphemes.push_back(name);
  }
  for (const auto& [grapheme, name] : *list) {
    const std::string letter = utf16_unit_to_utf8(grapheme);
    if (!built.append_symbol(name) || (mark_end_on && !built.append_symbol(name + "_E"))) {
      SONARO_LOG(LOG_ERROR) << "DICT: too many symbols: more than " << kMaxSymbols;
      return false;
    }
    // The letter is stored once per symbol so that entry_graphemes can index by symbol id. With
    // marking on and distinct names, the first rule takes ids 2 and 3 (plain, then "_E"), the
    // second 4 and 5.
    built.symbol_graphemes.push_back(letter);
    if (mark_end_on) built.symbol_graphemes.push_back(letter);
    // For a repeated letter the first rule stays in force. The list is not refused for it.
    if (!built.gr2sym.emplace(grapheme, name).second) {
      SONARO_LOG(LOG_INFO) << "DICT: WARNING incorrect gr2sym file. Duplicated graphemes.";
    }
  }
  symbols.swap(built.symbols);
  symbol_names.swap(built.symbol_names);
  symbol_graphemes.swap(built.symbol_graphemes);
  gr2sym.swap(built.gr2sym);
  // Every counter restarts at zero because the old counts belong to other ids.
  symbol_counters.assign(symbol_names.size(), 0);
  return true;
}

bool dict_t::load_sym_file(const iof_t& reader, bool mark_end_on) {
  if (!reader || !reader->is_open()) {
    SONARO_LOG(LOG_ERROR) << "DICT: sym file is not loaded.";
    return false;
  }
  // Added aside and swapped in, so a refused file leaves the tables as they were.
  dict_t built;
  // Starting from a copy keeps the ids already given out, and new names go after them.
  built.symbols = symbols;
  built.symbol_names = symbol_names;
  // "SIL" and "UNK" keep ids 0 and 1 whatever the file holds.
  if (built.symbol_names.size() < 2) built.symbol_names = {"SIL", "UNK"};
  built.symbols["SIL"] = 0;
  built.symbols["UNK"] = 1;
  bool full = false;
  for_each_line(*reader, [&](const std::string& line) {
    // The line loop cannot be broken off, so once the table is full the remaining lines are passed
    // over here.
    if (full || built.symbols.count(line) != 0) return;
    // With marking on, "A" brings in "A" and "A_E", while "B_E" gets no second mark. The marked
    // twin is tried only if the plain name fitted.
    full = !built.append_symbol(line) || (mark_end_on && (line.size() == 1 || !ends_with_end_mark(line)) &&
                                          !built.append_symbol(line + "_E"));
  });
  if (full) {
    SONARO_LOG(LOG_ERROR) << "DICT: too many symbols: more than " << kMaxSymbols;
    return false;
  }
  symbols.swap(built.symbols);
  symbol_names.swap(built.symbol_names);
  // Existing ids have not moved, so their counts are kept and only the new ones start at zero.
  symbol_counters.resize(symbol_names.size(), 0);
  return true;
}

// `requested` goes in as upper-case words and, if anything was added, comes out as those still
// missing. True means only that the file could be opened, even if no word was found.
bool dict_t::extend_from_file(std::string path, std::string file, std::vector<std::string>& requested,
                              bool mark_end_on) {
  zarc_map_t archives;
  const iof_t reader = archives.open_file(path, file, member_kind_t::dictionary);
  if (!reader->is_open()) {
    SONARO_LOG(LOG_ERROR) << "DICT: Dict file not found: " << file;
    return false;
  }
  // The set drops duplicates and sorts, so the missing words come back in sorted order.
  const std::set<std::string> wanted(requested.begin(), requested.end());
  std::set<std::string> found;
  std::vector<std::string> found_in_order;
  std::size_t added = 0;
  for_each_line(*reader, [&](const std::string& line) {
    const std::vector<std::string> fields = split_string(line, " \t");
    if (fields.empty()) return;  // blanks only
    std::string key = fields[0];
    utf8_to_upper(key);
    if (wanted.count(key) == 0) return;
    transcription_t ids;
    bool unknown = false;
    for (std::size_t i = 1; i < fields.size() && !unknown; ++i) {
      const int id = word_list_symbol(fields[i], i + 1 == fields.size(), mark_end_on);
      if (id < 0) {
        SONARO_LOG(LOG_ERROR) << "DICT: undefined phone '" << fields[i] << "' on line: '" << line << "'";
        // Unlike in load, a bad line costs only itself. Its word stays requested unless another
        // line supplies it.
        unknown = true;
      } else {
        ids.push_back(static_cast<int16_t>(id));
      }
    }
    if (ids.empty()) SONARO_LOG(LOG_ERROR) << "DICT: untranscripted line: '" << line << "'";
    if (ids.empty() || unknown) return;
    add_entry(fields[0], {ids});
    // Counts lines, not words: two usable lines for one word add 2 here but take one word off the
    // request.
    ++added;
    found_in_order.push_back(key);
    found.insert(key);
  });
  if (added > 0) {
    SONARO_LOG(LOG_INFO) << "Extended from file words count: " << added << ": " << word_sample(found_in_order)
                         << "...";
    std::vector<std::string> missing;
    for (const std::string& word : wanted) {
      if (found.count(word) == 0) missing.push_back(word);
    }
    requested = std::move(missing);
  }
  if (!requested.empty()) {
    SONARO_LOG(LOG_INFO) << "WARNING. Extending from file skipped words count: " << requested.size() << ": "
                         << word_sample(requested) << "...";
  }
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
