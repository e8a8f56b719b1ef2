// Loading pronunciation dictionaries from model archives packed by zarc:
// symbol files and their word-end twins, grapheme-to-symbol lists, grapheme
// labels, word lists, and the extension from a word list. The small files
// are written out in each test, so the expected ids are counted by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dict_test_archive.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/input_file.h"
#include "sonaro/core/zarc_map.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/gr2sym_list.h"

namespace sonaro {
namespace {

using dict_test::has_line;
using dict_test::pack;
using testing::captured_log_t;
using ids_t = dict_t::transcription_t;

// Fills dictionaries from symbol files, grapheme rules, optional grapheme labels and word lists,
// and then extends one from a second list. Helpers write a small input and load it, so the tables
// need to state just the text and the expected names, ids or messages. This one also checks that
// every name leads back to its own id and that there is one counter per symbol. SIL and UNK take
// ids 0 and 1 before anything a file adds, so the first new symbol is 2. Failures appear as a
// logged reason together with an exception, a false or a null pointer.
std::vector<std::string> names_after_load(const std::string& file, const std::string& sym_text, bool mark_end) {
  testing::write_file(file, sym_text);
  dict_t dict;
  EXPECT_TRUE(dict.load_sym_file(std::make_shared<if_t>(file), mark_end));
  for (std::size_t id = 0; id < dict.symbol_names.size(); ++id) {
    EXPECT_EQ(dict.symbols.at(dict.symbol_names[id]), static_cast<int>(id)) << dict.symbol_names[id];
  }
  EXPECT_EQ(dict.symbol_counters.size(), dict.symbol_names.size());
  return dict.symbol_names;
}

TEST(DictSymbolFile, NamesAndWordEndTwins) {
  struct row_t {
    const char* sym_text;
    bool mark_end;
    std::vector<std::string> names;
  };
  // Marking adds a twin right after a name unless the name already ends in "_E": A brings A_E, B_E
  // stays single, and "E" is too short to count as a word end, so it brings E_E. SIL and UNK get
  // no twin, but <BLK> does.
  const std::vector<row_t> rows = {
      {"A\nB\n", false, {"SIL", "UNK", "A", "B"}},
      {"SIL\nUNK\nA\n", false, {"SIL", "UNK", "A"}},             // predefined names add nothing
      {"A\nA\n\nB", false, {"SIL", "UNK", "A", "B"}},            // repeats and empty lines; no final LF
      {"A\nB_E\n<BLK>\n", true, {"SIL", "UNK", "A", "A_E", "B_E", "<BLK>", "<BLK>_E"}},
      {"E\n_E\n", true, {"SIL", "UNK", "E", "E_E", "_E"}},       // "_E" alone is already a word end
      {"A\r\n", false, {"SIL", "UNK", "A\r"}},                   // a CR stays part of the name
  };
  int n = 0;
  for (const row_t& row : rows) {
    EXPECT_EQ(names_after_load("s" + std::to_string(n++) + ".sym", row.sym_text, row.mark_end), row.names)
        << row.sym_text;
  }
}

TEST(DictWordList, WordEndRuleOfTheLastSymbol) {
  // The four words cover the cases for a last symbol: a plain one is replaced by its twin, one
  // starting with "<" stays although a twin exists, one already ending in "_E" stays, and in a
  // word of one symbol the first is also the last. Symbols before the last are left as written.
  pack("wl.zarc", {{"d.sym", "A\nB\nX_E\n<BLK>\n"},
                   {"d.dic", "W A B\nV A <BLK>\nU A X_E\nT B\n"}});
  dict_t dict;
  dict.load("wl.zarc", "d.dic", "d.sym", true, 0);
  const auto id = [&](const char* name) { return dict.symbols.at(name); };
  EXPECT_EQ(dict.transcribe("W", false, 0), (ids_t{id("A"), id("B_E")}));
  EXPECT_EQ(dict.transcribe("V", false, 0), (ids_t{id("A"), id("<BLK>")}));
  EXPECT_EQ(dict.transcribe("U", false, 0), (ids_t{id("A"), id("X_E")}));
  EXPECT_EQ(dict.transcribe("T", false, 0), (ids_t{id("B_E")}));
  EXPECT_TRUE(dict.mark_end);
}

TEST(DictWordList, RepeatedWordsShareOneEntry) {
  // "word" and "Word" fold to the key WORD, so their lines add two transcriptions, {2, 3} and {3},
  // to entry 0 in file order. The empty line adds nothing, and a tab separates fields as a blank
  // does.
  pack("rep.zarc", {{"d.sym", "A\nB\n"}, {"d.dic", "word A B\n\nWord\tB\nOTHER A\n"}});
  dict_t dict;
  dict.load("rep.zarc", "d.dic", "d.sym", false, 0);
  // Counts the words that have an index key, WORD and OTHER. The entries vector is longer, because
  // the sentence marks are appended to it as well.
  EXPECT_EQ(dict.words_count(), 2u);
  ASSERT_EQ(dict.find_word("WORD"), 0);
  EXPECT_EQ(dict.entries[0].first, "word");  // the first spelling
  EXPECT_EQ(dict.entries[0].second, (std::vector<ids_t>{{2, 3}, {3}}));
  EXPECT_EQ(dict.transcribe("word", false, 1), (ids_t{3}));
  // An index past the last transcription gives an empty result, which is how a caller can tell
  // that there are no more.
  EXPECT_TRUE(dict.transcribe("word", false, 2).empty());
  // The sentence marks are entries without an index key.
  ASSERT_EQ(dict.entries.size(), 4u);
  EXPECT_EQ(dict.entries[2].first, "<s>");
  EXPECT_EQ(dict.entries[3].first, "</s>");
  EXPECT_TRUE(dict.entries[2].second.empty());
  EXPECT_EQ(dict.find_word("<S>"), -1);
}

TEST(DictWordList, SentenceMarksDefinedByTheListAreNotAddedAgain) {
  pack("marks.zarc", {{"d.sym", "A\n"}, {"d.dic", "<s> SIL\n</s> SIL\n"}});
  dict_t dict;
  dict.load("marks.zarc", "d.dic", "d.sym", false, 0);
  // Two entries, not four: marks that the list defines are ordinary words with a key and a
  // transcription, so the load appends no second pair.
  EXPECT_EQ(dict.entries.size(), 2u);
  EXPECT_EQ(dict.find_word("<S>"), 0);
}

TEST(DictWordList, BadLinesThrowAfterTheirMessage) {
  struct row_t {
    const char* dic;
    std::string message;
  };
  // One bad line fails the whole load, even after good ones. A CR is not stripped from the line,
  // so the field "A\r" is a different name from the symbol A.
  const std::vector<row_t> rows = {
      {"W A\nLONELY\n", "DICT: untranscripted line: 'LONELY'"},
      {"W A Q\n", "DICT: undefined phone 'Q' on line: 'W A Q'"},
      {"W A\r\n", "DICT: undefined phone 'A\r' on line: 'W A\r'"},
  };
  int n = 0;
  for (const row_t& row : rows) {
    const std::string archive = pack("bad" + std::to_string(n++) + ".zarc", {{"d.sym", "A\n"}, {"d.dic", row.dic}});
    captured_log_t log;
    dict_t dict;
    EXPECT_THROW(dict.load(archive, "d.dic", "d.sym", false, 0), model_not_found_exception) << row.dic;
    EXPECT_TRUE(has_line(log, LOG_ERROR, row.message)) << row.dic;
  }
}

TEST(DictFiles, MissingFilesAreReported) {
  pack("miss.zarc", {{"d.sym", "A\n"}, {"d.dic", "W A\n"}, {"x.gr2sym", "a A\n"}});
  struct row_t {
    const char* dic;
    const char* sym;
    std::string message;
  };
  // The symbol file's name decides how it is read, and so which message its absence gives: a name
  // holding "gr2sym" is taken for rules, another for a plain symbol list. In the last two rows the
  // symbols load and the word list is what is missing.
  const std::vector<row_t> rows = {
      {"d.dic", "none.sym", "DICT: phone file not found: none.sym"},
      {"d.dic", "none.gr2sym", "DICT: gr2sym file not found: none.gr2sym"},
      {"none.dic", "d.sym", "DICT: Dict file not found: none.dic"},
      {"none.dic", "x.gr2sym", "DICT: Dict file not found: none.dic"},
  };
  for (const row_t& row : rows) {
    captured_log_t log;
    dict_t dict;
    try {
      dict.load("miss.zarc", row.dic, row.sym, false, 0);
      ADD_FAILURE() << row.sym << " loaded";
    } catch (const model_not_found_exception& e) {
      // The exception text is the same for each row; just the log tells which file was absent.
      EXPECT_STREQ(e.what(), "Vantor. Model not found.");
    }
    EXPECT_TRUE(has_line(log, LOG_ERROR, row.message)) << row.message;
  }
}

// Each dictionary file has a limit of 128 MiB, checked before it is read:
// a few kilobytes of archive must not take seconds of line after empty line.
TEST(DictFiles, FilesAboveTheirLimitAreRefusedByName) {
  {
    // 128 << 20 is 134217728, exactly the limit, so the short first lines push the files over it:
    // "W A\n" makes 134217732 bytes and "A\n" makes 134217730. The enclosing block frees this
    // large string before the archive is packed.
    const std::string newlines(std::size_t{128} << 20, '\n');
    std::filesystem::create_directories("src_big");
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before zarc reads it.
    std::ofstream("src_big/big.dic", std::ios::binary) << "W A\n" << newlines;
    std::ofstream("src_big/big.sym", std::ios::binary) << "A\n" << newlines;
  }
  testing::write_file("src_big/d.sym", "A\n");
  testing::write_file("src_big/d.dic", "W A\n");
  ASSERT_EQ(testing::run_zarc({"pack", "big.zarc", "src_big"}), 0);
  std::filesystem::remove_all("src_big");
  // Two members of 128 MiB shrink to less than 2 MB, so the archive's own size says nothing about
  // the cost of reading it. The limit has to apply to the unpacked size.
  EXPECT_LT(std::filesystem::file_size("big.zarc"), 2000000u);
  struct row_t {
    const char* dic;
    const char* sym;
    const char* message;
  };
  // Each row pairs one oversized file with a small one, so the message shows which of the two was
  // refused.
  const std::vector<row_t> rows = {
      {"big.dic", "d.sym", "Model file 'big.dic' has 134217732 bytes, more than the 134217728 bytes allowed"},
      {"d.dic", "big.sym", "Model file 'big.sym' has 134217730 bytes, more than the 134217728 bytes allowed"},
  };
  for (const row_t& row : rows) {
    captured_log_t log;
    dict_t dict;
    EXPECT_THROW(dict.load("big.zarc", row.dic, row.sym, false, 0), model_not_found_exception) << row.message;
    EXPECT_TRUE(has_line(log, LOG_ERROR, row.message)) << row.message;
  }
}

TEST(DictFiles, GraphemeLabelsAreOptional) {
  pack("gr.zarc", {{"d.sym", "A\n"}, {"d.dic", "W A\n"}, {"d.dic.gr", "a\nб\na\n<BLK>\nc\n"}, {"e.dic", "W A\n"}});
  {
    dict_t dict;
    dict.load("gr.zarc", "d.dic", "d.sym", false, 0);
    // Labels come from the word list's name plus ".gr". <BLK> has id 0 although it is fourth in
    // the file, and the repeated "a" adds nothing, so "c" ends up as 3.
    EXPECT_EQ(dict.graphemes, (std::vector<std::string>{"<BLK>", "a", "б", "c"}));
    EXPECT_EQ(dict.grapheme_ids.at("c"), 3);
  }
  captured_log_t log;
  dict_t dict;
  // Without a label file the load still succeeds; the absence is an INFO line and the labels stay
  // empty.
  dict.load("gr.zarc", "e.dic", "d.sym", false, 0);
  EXPECT_TRUE(dict.graphemes.empty());
  EXPECT_TRUE(has_line(log, LOG_INFO, "DICT: graphems file not found: e.dic.gr"));
  EXPECT_TRUE(has_line(log, LOG_INFO, "DICT: syms are loaded from sym file: d.sym.sym"));
}

std::shared_ptr<gr2sym_list_t> read_list(const std::string& text) {
  testing::write_file("list.gr2sym", text);
  return read_gr2sym_list(std::make_shared<if_t>("list.gr2sym"));
}

TEST(Gr2SymList, PairsInFileOrder) {
  const auto list = read_list("a A\n\nбв\tB\n");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(*list, (gr2sym_list_t{{u'a', "A"}, {u'б', "B"}}));  // only the first letter counts
  // An empty file is a valid list without rules. A null pointer is kept for a file that can't be
  // used.
  EXPECT_NE(read_list(""), nullptr);
  EXPECT_TRUE(read_list("")->empty());
}

TEST(Gr2SymList, AnyBadLineSpoilsTheWholeFile) {
  // The texts hold a line of three fields, a line of one, and a letter beyond U+FFFF, which does
  // not fit one char16_t. The good lines around them are lost too.
  for (const char* text : {"a A\nb B extra\nc C\n", "a A\nlonely\n", "\xF0\x9F\x98\x80 A\n"}) {
    captured_log_t log;
    EXPECT_EQ(read_list(text), nullptr) << text;
    EXPECT_TRUE(has_line(log, LOG_ERROR, "Incorrect gr2sym file.")) << text;
  }
  try {
    // 0xD0 opens a two-byte sequence, but a blank follows it. Malformed UTF-8 throws instead of
    // giving the null pointer of a badly formed line.
    read_list("\xD0 A\n");
    ADD_FAILURE() << "truncated UTF-8 read";
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "bad conversion");
  }
}

TEST(Gr2SymList, BadListFailsTheLoad) {
  pack("badg.zarc", {{"x.gr2sym", "a A\nb B B\n"}, {"d.dic", "W A\n"}});
  captured_log_t log;
  dict_t dict;
  // The reader answers with a null pointer; load() turns that into the exception and adds a second
  // message naming the file.
  EXPECT_THROW(dict.load("badg.zarc", "d.dic", "x.gr2sym", false, 0), model_not_found_exception);
  EXPECT_TRUE(has_line(log, LOG_ERROR, "Incorrect gr2sym file."));
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: gr2sym list is not created. check file x.gr2sym"));
}

TEST(Gr2SymRules, DuplicateGraphemesKeepTheFirstRuleButUseIds) {
  captured_log_t log;
  dict_t dict;
  // "a" appears twice. The rule a to A stays, yet C still receives ids 6 and 7, and
  // symbol_graphemes leads both back to "a". Word lists can therefore use C although the rules do
  // not produce it.
  ASSERT_TRUE(dict.set_gr2sym(read_list("a A\nб B\na C\n"), true));
  EXPECT_EQ(dict.symbol_names, (std::vector<std::string>{"SIL", "UNK", "A", "A_E", "B", "B_E", "C", "C_E"}));
  EXPECT_EQ(dict.symbol_graphemes, (std::vector<std::string>{"SIL", "UNK", "a", "a", "б", "б", "a", "a"}));
  EXPECT_EQ(dict.gr2sym.at(u'a'), "A");
  EXPECT_EQ(dict.gr2sym.at(u'б'), "B");
  EXPECT_EQ(dict.symbol_counters, std::vector<int32_t>(8, 0));
  EXPECT_TRUE(has_line(log, LOG_INFO, "DICT: WARNING incorrect gr2sym file. Duplicated graphemes."));
  EXPECT_FALSE(dict.set_gr2sym(nullptr, true));
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: graphemes to symbols dict is not loaded. Extension is impossible."));
}

TEST(Gr2SymRules, RepeatedSymbolNamesTakeTheNewestId) {
  dict_t dict;
  ASSERT_TRUE(dict.set_gr2sym(read_list("a A\nb A\n"), false));
  EXPECT_EQ(dict.symbol_names, (std::vector<std::string>{"SIL", "UNK", "A", "A"}));
  // Both rules take an id, 2 and 3, under the same name, and the lookup by name gives the later
  // one. Here symbol_names is longer than the symbols map, so the two sizes can't be used for each
  // other.
  EXPECT_EQ(dict.symbols.at("A"), 3);
}

TEST(Gr2SymRules, InventoryPastSixteenBitsIsRefused) {
  // 16384 rules with their "_E" twins and SIL, UNK make 32770 ids; the
  // largest 16-bit id is 32767.
  std::string text;
  for (int i = 0; i < 16384; ++i) text += "a S" + std::to_string(i) + "\n";
  captured_log_t log;  // the repeated grapheme's warnings
  dict_t dict;
  // Without twins the same list fits: 16384 rules plus SIL and UNK make 16386 ids.
  EXPECT_TRUE(dict.set_gr2sym(read_list(text), false));
  EXPECT_EQ(dict.symbol_names.size(), 16386u);
  // A refused list leaves the rules and symbols as they were.
  EXPECT_FALSE(dict.set_gr2sym(read_list(text), true));
  EXPECT_EQ(dict.symbol_names.size(), 16386u);
  EXPECT_EQ(dict.symbols.size(), 16386u);
  EXPECT_EQ(dict.symbol_graphemes.size(), 16386u);
  EXPECT_EQ(dict.gr2sym.at(u'a'), "S0");
  std::string sym;
  // With SIL and UNK, 32767 names need at least 32769 ids, while ids 0 to 32767 give room for
  // 32768.
  for (int i = 0; i < 32767; ++i) sym += "S" + std::to_string(i) + "\n";
  testing::write_file("big.sym", sym);
  testing::write_file("small.sym", "A\n");
  dict_t from_file;
  // A small file is loaded first so that the refusal below has symbols to preserve.
  ASSERT_TRUE(from_file.load_sym_file(std::make_shared<if_t>("small.sym"), false));
  EXPECT_FALSE(from_file.load_sym_file(std::make_shared<if_t>("big.sym"), false));
  EXPECT_EQ(from_file.symbol_names, (std::vector<std::string>{"SIL", "UNK", "A"}));
  EXPECT_EQ(from_file.symbols.size(), 3u);
  EXPECT_FALSE(from_file.load_sym_file(std::make_shared<if_t>("absent.sym"), false));
}

TEST(DictLoad, FromGraphemeRules) {
  pack("rules.zarc", {{"r.gr2sym", "a A\nb B\n"}, {"d.dic", "AB A B\n"}});
  captured_log_t log;
  dict_t dict;
  // A name holding "gr2sym" sends the load through the rules. Their letters are lower case while
  // words are upper-cased before spelling, so the {2, 5} below must come from the word list, with
  // B 4 replaced by B_E 5.
  dict.load("rules.zarc", "d.dic", "r.gr2sym", true, 2);
  EXPECT_EQ(dict.separator_mode, 2);
  EXPECT_EQ(dict.transcribe("ab", false, 0), (ids_t{2, 5}));  // A, B_E
  EXPECT_TRUE(has_line(log, LOG_INFO, "DICT: syms are loaded from gr2sym file: r.gr2sym"));
}

class DictExtendFromFile : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture object, so words added by one test are not seen by the
  // next.
  void SetUp() override {
    // more.dic mixes good lines with a line of blanks, a word without symbols, and the unknown
    // symbol C once in first and once in last place.
    pack("ext.zarc", {{"d.sym", "A\nB\n"},
                      {"d.dic", "W A\n"},
                      {"more.dic", "x A B\nY B\n \t \nz\nQ C A\nR A C\nx B\n"}});
    dict.load("ext.zarc", "d.dic", "d.sym", false, 0);
  }
  dict_t dict;
};

TEST_F(DictExtendFromFile, AddsRequestedWordsAndKeepsTheRest) {
  captured_log_t log;
  std::vector<std::string> words = {"Z", "X", "Q", "R", "NONE", "Y", "NONE"};
  ASSERT_TRUE(dict.extend_from_file("ext.zarc", "more.dic", words, false));
  // What could not be added comes back sorted and without repeats: NONE was asked for twice and
  // appears once. Unlike in load(), bad lines are logged and passed over.
  EXPECT_EQ(words, (std::vector<std::string>{"NONE", "Q", "R", "Z"}));
  ASSERT_GE(dict.find_word("X"), 0);
  EXPECT_EQ(dict.entries[static_cast<std::size_t>(dict.find_word("X"))].second, (std::vector<ids_t>{{2, 3}, {3}}));
  EXPECT_GE(dict.find_word("Y"), 0);
  EXPECT_EQ(dict.find_word("Q"), -1);
  EXPECT_EQ(dict.find_word("R"), -1);
  // The count is of added lines, not of words: X has two lines and Y one, in file order.
  EXPECT_TRUE(has_line(log, LOG_INFO, "Extended from file words count: 3: X, Y, X,..."));
  EXPECT_TRUE(has_line(log, LOG_INFO, "WARNING. Extending from file skipped words count: 4: NONE, Q, R, Z,..."));
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: untranscripted line: 'z'"));
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: undefined phone 'C' on line: 'Q C A'"));
  // Q fails at its first symbol, so nothing has been collected and a second message follows. R
  // already has A when C fails, so it gets one message; neither word is added.
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: untranscripted line: 'Q C A'"));
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: undefined phone 'C' on line: 'R A C'"));
  EXPECT_FALSE(has_line(log, LOG_ERROR, "DICT: untranscripted line: 'R A C'"));
}

TEST_F(DictExtendFromFile, NothingFoundLeavesTheRequestAsGiven) {
  std::vector<std::string> words = {"NONE", "ALSO", "NONE"};
  ASSERT_TRUE(dict.extend_from_file("ext.zarc", "more.dic", words, false));
  // With no word found the call still succeeds, and the request keeps its order and its repeats
  // instead of being sorted.
  EXPECT_EQ(words, (std::vector<std::string>{"NONE", "ALSO", "NONE"}));
  captured_log_t log;
  EXPECT_FALSE(dict.extend_from_file("ext.zarc", "absent.dic", words, false));
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: Dict file not found: absent.dic"));
  EXPECT_EQ(words.size(), 3u);
}

}  // namespace
}  // namespace sonaro
