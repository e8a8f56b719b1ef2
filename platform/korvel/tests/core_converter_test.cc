/*
 * Compares the UTF-8 and UTF-16 converter with reference rows read from data files, then checks
 * round trips and inline storage. Each row holds an input and its expected output in hex.
 * bytes_of() and units_of() decode them, and both forms of a conversion must give the same answer.
 */
#include "platform/korvel/core_converter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
  std::string from;
  std::string to;
};

// Reference rows written by tools/platform/utf_conversion_cases.py from
// Python's codecs.
std::vector<Row> read_rows(const std::string& name) {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/" + name);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Row row;
    fields >> row.from >> row.to;
    rows.push_back(row);
  }
  return rows;
}

std::string bytes_of(const std::string& hex) {
  std::string out;
  // Fields are split at whitespace, so an empty text needs a mark of its own.
  if (hex == "-") return out;
  // Two digits make one byte: "d0b4" gives 0xD0 and 0xB4. The bound i + 1 leaves out a lone last
  // digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::u16string units_of(const std::string& hex) {
  std::u16string out;
  if (hex == "-") return out;
  // Four digits make one unit: "d83dde00" gives the surrogate pair 0xD83D, 0xDE00.
  for (std::size_t i = 0; i + 3 < hex.size(); i += 4) {
    out.push_back(static_cast<char16_t>(std::stoi(hex.substr(i, 4), nullptr, 16)));
  }
  return out;
}

TEST(Converter, WidensLikeTheReferenceCodec) {
  const std::vector<Row> rows = read_rows("utf8_to_utf16.txt");
  // A file that does not open yields no rows, and the loop below would then pass without checking
  // anything.
  ASSERT_GT(rows.size(), 200u);
  for (const Row& row : rows) {
    const std::string utf8 = bytes_of(row.from);
    EXPECT_EQ(core::Converter::utf8().widenToStd(utf8), units_of(row.to)) << row.from;
    EXPECT_EQ(core::Converter::utf8().widen(utf8).view(), units_of(row.to)) << row.from;
  }
}

TEST(Converter, NarrowsLikeTheReferenceCodec) {
  const std::vector<Row> rows = read_rows("utf16_to_utf8.txt");
  ASSERT_GT(rows.size(), 100u);
  for (const Row& row : rows) {
    const std::u16string units = units_of(row.from);
    EXPECT_EQ(core::Converter::utf8().narrow(units), bytes_of(row.to)) << row.from;
    EXPECT_EQ(core::Converter::utf8(units), bytes_of(row.to)) << row.from;
  }
}

TEST(Converter, WellFormedTextRoundTrips) {
  const std::string texts[] = {"", "hello", "распознавание речи", "€ 5", "\U0001F600\U0010FFFF",
                               std::string("nul\0inside", 10)};
  for (const std::string& text : texts) {
    const vesk::BasicString<char16_t> wide = core::Converter::utf8().widen(text);
    EXPECT_EQ(core::Converter::utf8().narrow(wide.view()), text);
  }
}

TEST(Converter, ShortResultsStayInline) {
  // The limit goes by UTF-16 units, not bytes: these five letters take 10 bytes of UTF-8 and still
  // fit. The emoji below is 2 units.
  EXPECT_TRUE(core::Converter::utf8().widen("Слово").is_inline());    // 5 units
  EXPECT_FALSE(core::Converter::utf8().widen("Слово!").is_inline());  // 6 units
  EXPECT_TRUE(core::Converter::utf8().widen("\U0001F600").is_inline());
}

}  // namespace
