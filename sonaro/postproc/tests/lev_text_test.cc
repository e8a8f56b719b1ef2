// The texts the quality check compares: the cleaning rules of references and
// hypotheses, the character and lemma units, the reference files beside an
// audio file and the lemma table. Expected texts follow by hand from the
// cleaning rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/postproc/lem_dict.h"
#include "sonaro/postproc/lev_clean_text.h"
#include "sonaro/postproc/lev_reference_file.h"
#include "sonaro/postproc/lev_units.h"

namespace sonaro {
namespace {

struct clean_case_t {
  std::string in;
  std::string reference;
  std::string hypothesis;
};

TEST(LevCleanText, ReferenceAndHypothesisRules) {
  const std::vector<clean_case_t> cases = {
      {"Привет, мир.", "Привет  мир ", "Привет  мир "},
      {"  lead", "lead", "lead"},
      {"a <noise> b", "a  b", "a  b"},
      {"a<x>b c", "ab c", "ab c"},
      // An unclosed "<" drops up to the next blank, which restores the text.
      {"a <unclosed b", "a  b", "a  b"},
      {"#tag word", "word", "tag word"},
      {"ab#cd ef", "ab ef", "ab cd ef"},
      {"abc:def ghi", "abc ghi", "abc def ghi"},
      {"well-known", "well known", "well known"},
      {"a\tb\nc?d!e", "a b c d e", "a b c d e"},
      {"да–нет—ну «так»…", "да нет ну  так  ", "да нет ну  так  "},
      {"", "", ""},
      {"<only>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string ref = c.in;
    lev_clean_text(ref, lev_text_mode::reference);
    EXPECT_EQ(ref, c.reference);
    std::string hyp = c.in;
    lev_clean_text(hyp, lev_text_mode::hypothesis);
    EXPECT_EQ(hyp, c.hypothesis);
  }
}

TEST(LevUnits, SpacedCharsKeepsWholeCharacters) {
  EXPECT_EQ(spaced_chars("ab c"), "a b c ");
  EXPECT_EQ(spaced_chars("ёж\tя\n"), "ё ж я ");
  EXPECT_EQ(spaced_chars("€𝄞"), "€ 𝄞 ");
  EXPECT_EQ(spaced_chars(""), "");
}

TEST(LevUnits, SpacedCharsRefusesBrokenCharacters) {
  const std::vector<std::string> broken = {
      "\x80",          // a continuation byte without a lead
      "a\xD0",         // lead byte cut off at the end
      "\xE2\x82",      // three-byte character missing its last byte
      "\xD0\x41",      // lead followed by a plain byte
      "\xF8\x80\x80",  // no such lead byte
  };
  for (const auto& text : broken) {
    SCOPED_TRACE(::testing::PrintToString(text));
    try {
      spaced_chars(text);
      ADD_FAILURE() << "accepted";
    } catch (const runtime_exception& e) {
      EXPECT_STREQ(e.what(), "utf8_size() function not implemented yet");
    }
  }
}

class LevFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = log_t::instance().level.load();
    log_t::instance().level = 0;
  }
  void TearDown() override { log_t::instance().level = saved_level_; }
  static void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path().empty()
                                            ? std::filesystem::path(".")
                                            : std::filesystem::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << text;
  }
  int saved_level_ = 2;
};

TEST_F(LevFiles, TextFileLinesAreTrimmedAndJoined) {
  write("t.txt", "  first line \r\n\t\n second\t\r\n\n");
  EXPECT_EQ(read_text_file("t.txt"), "first line second ");
  EXPECT_EQ(read_text_file("absent.txt"), "");
}

TEST_F(LevFiles, ReferenceFallbackOrder) {
  std::filesystem::create_directories("ref");
  // Each step removes the file found before, so the next one shows.
  write("ref/a.wav.txt", "own");
  write("ref/a.trans", "trans");
  write("ref/a.txt", "stem");
  EXPECT_EQ(read_reference("ref/a.wav"), "own ");
  std::filesystem::remove("ref/a.wav.txt");
  EXPECT_EQ(read_reference("ref/a.wav"), "trans ");
  write("ref/a.trans", " \n\t\n");  // blank lines only: treated as empty
  EXPECT_EQ(read_reference("ref/a.wav"), "stem ");
  std::filesystem::remove("ref/a.txt");
  EXPECT_EQ(read_reference("ref/a.wav"), "");
}

TEST_F(LevFiles, NoStemWithoutAThreeLetterExtension) {
  std::filesystem::create_directories("dd");
  write("dd.trans", "outside");
  write("dd.txt", "outside");
  write("a.trans", "outside");
  write(".trans", "outside");
  // Cutting four characters off these would leave the audio's directory
  // or name an unrelated file.
  EXPECT_EQ(read_reference("dd/abc"), "");
  EXPECT_EQ(read_reference("a./bc"), "");
  EXPECT_EQ(read_reference(".wav"), "");
  write("song.flac.txt", "own");
  EXPECT_EQ(read_reference("song.flac"), "own ");
}

TEST_F(LevFiles, LemmaTableFirstEntryWinsAndCaseIsFolded) {
  const std::string archive = testing::make_archive(
      "lem.zarc", {{"lem.dic",
                    "коты кот extra\n"
                    "Коты кошка\n"        // a later line for the same word loses
                    "single\n"            // one field: ignored
                    "\n"
                    "ёлки\tёлка\n"
                    "word lemma\r\n"}});  // the carriage return stays in the lemma
  lem_dict dict;
  ASSERT_TRUE(dict.load(archive, "lem.dic"));
  EXPECT_EQ(dict.size(), 3u);
  EXPECT_EQ(dict.lookup("коты"), "КОТ");
  EXPECT_EQ(dict.lookup("КОТЫ"), "КОТ");
  EXPECT_EQ(dict.lookup("ёлки"), "ЁЛКА");
  // The lookup keeps yo apart from ye.
  EXPECT_EQ(dict.lookup("елки"), "ЕЛКИ");
  EXPECT_EQ(dict.lookup("word"), "LEMMA\r");
  EXPECT_EQ(dict.lookup("single"), "SINGLE");
  EXPECT_EQ(lemmatize("  коты  single ", dict), "КОТ SINGLE ");
}

TEST_F(LevFiles, MissingLemmaTable) {
  const std::string archive = testing::make_archive("nolem.zarc", {{"other.txt", "x"}});
  lem_dict dict;
  EXPECT_FALSE(dict.load(archive, "lem.dic"));
  EXPECT_EQ(dict.size(), 0u);
}

}  // namespace
}  // namespace sonaro
