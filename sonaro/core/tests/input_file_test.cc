// The plain-file reader: the "not found" result of the archive layer, and a
// reader over a file on disk for tests and tools.
#include "sonaro/core/input_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/tests/zarc_test_support.h"

namespace sonaro {
namespace {

using testing::write_file;

// A reader that was given no path still answers: -1 for a byte and for the size, 0 for a block.
TEST(InputFileTest, DefaultReaderIsNotOpen) {
  if_t reader;
  EXPECT_FALSE(reader.is_open());
  EXPECT_EQ(reader.get(), -1);
  char bytes[4];
  EXPECT_EQ(reader.read(bytes, 4), 0);
  EXPECT_EQ(reader.size(), -1);
}

TEST(InputFileTest, MissingPathIsNotOpen) { EXPECT_FALSE(if_t("no_such_file.txt").is_open()); }

// The same line semantics as an archive member.
TEST(InputFileTest, LinesUntilEof) {
  struct case_t {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Only LF ends a line and is dropped, so the CR of "x\r\ny" stays. eof() turns true only when a
  // read meets the end: after "bc\n" nothing has met it yet, so one more getline returns an empty
  // line, and an empty file gives one empty line too.
  const std::vector<case_t> cases = {
      {"a\nbc", {"a", "bc"}},
      {"a\nbc\n", {"a", "bc", ""}},
      {"", {""}},
      {"x\r\ny", {"x\r", "y"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = "plain_lines_" + std::to_string(i);
    write_file(path, cases[i].bytes);
    if_t reader(path);
    ASSERT_TRUE(reader.is_open());
    std::vector<std::string> lines;
    std::string line;
    // The cap of 10 ends the loop even if eof() never turns true; the longest case expects 3
    // lines.
    while (!reader.eof() && lines.size() < 10) {
      const int length = reader.getline(line, '\n');
      EXPECT_EQ(length, static_cast<int>(line.size()));
      lines.push_back(line);
    }
    EXPECT_EQ(lines, cases[i].lines);
  }
}

TEST(InputFileTest, BytesReadAndPosition) {
  // The literal is split because a hex escape would swallow the digits after it, and the length 16
  // (2 + 14) keeps the zero byte from ending the string.
  write_file("plain_bytes", std::string("\xff\x00" "23456789abcdef", 16));
  if_t reader("plain_bytes");
  ASSERT_TRUE(reader.is_open());
  // Bytes come back unsigned, so 0xff is 255 and cannot be taken for the -1 that marks the end.
  EXPECT_EQ(reader.get(), 255);
  EXPECT_EQ(reader.get(), 0);
  EXPECT_EQ(reader.get(), '2');
  EXPECT_EQ(reader.tell(), 3);
  EXPECT_EQ(reader.size(), 16);
  EXPECT_EQ(reader.tell(), 3);  // asking the size keeps the position
  char bytes[20];
  ASSERT_EQ(reader.read(bytes, 10), 10);
  EXPECT_EQ(std::string(bytes, 10), "3456789abc");
  EXPECT_EQ(reader.tell(), 13);
  // 13 of the 16 bytes are consumed, so a request for 20 returns 3 and sets eof().
  EXPECT_EQ(reader.read(bytes, 20), 3);
  EXPECT_TRUE(reader.eof());
  EXPECT_EQ(reader.get(), -1);
}

// Readers that bound a claimed count by the file ask for the size right
// after a read stopped at the end.
TEST(InputFileTest, SizeIsTheFileSizeAlsoAtTheEnd) {
  write_file("plain_size", "ab\ncd");
  // Three ways to run into the end of the 5 bytes: asking for 8, a second line with no LF, and
  // single bytes until -1.
  const struct {
    const char* what;
    void (*read)(if_t&);
  } cases[] = {
      {"block read past the end", [](if_t& r) { char b[8]; r.read(b, 8); }},
      {"last line without LF", [](if_t& r) { std::string l; r.getline(l, '\n'); r.getline(l, '\n'); }},
      {"byte read at the end", [](if_t& r) { while (r.get() != -1) {} }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if_t reader("plain_size");
    c.read(reader);
    ASSERT_TRUE(reader.eof());
    EXPECT_EQ(reader.size(), 5);
    // Asking leaves the reader where it was: at the end.
    EXPECT_TRUE(reader.eof());
    EXPECT_EQ(reader.get(), -1);
  }
}

TEST(InputFileTest, TokenReads) {
  write_file("plain_tokens", "\t7  8 \n-1.25 3\n");
  if_t reader("plain_tokens");
  // Each token read consumes one line, so the floats start on the second. The leading tab, double
  // blanks and the blank before LF yield no empty tokens.
  EXPECT_EQ(reader.read_ints(), (std::vector<int>{7, 8}));
  EXPECT_EQ(reader.read_floats(), (std::vector<float>{-1.25f, 3.0f}));
  EXPECT_TRUE(reader.read_tokens().empty());
}

TEST(InputFileTest, MalformedIntegersThrowTheirOwnMessages) {
  struct case_t {
    const char* line;
    bool out_of_range;
    const char* message;
  };
  // The second token of "4 x" is enough to refuse the line, and -2147483649 is one below the
  // smallest 32-bit int.
  const case_t cases[] = {
      {"4 x\n", false, "invalid stoi argument"},
      {"-\n", false, "invalid stoi argument"},
      {"1 99999999999\n", true, "stoi argument out of range"},
      {"-2147483649\n", true, "stoi argument out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    write_file("bad_ints", c.line);
    if_t reader("bad_ints");
    // The two exception types are siblings under std::logic_error, so the order of the handlers
    // does not matter.
    try {
      reader.read_ints();
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_TRUE(c.out_of_range);
      EXPECT_STREQ(e.what(), c.message);
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.out_of_range);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace sonaro
