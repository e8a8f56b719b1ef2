/*
 * Checks how a text list of column numbers becomes indices and how those indices select values
 * from feature rows. The parser turns single numbers and ranges into a flat list in written order,
 * and the computer copies the named columns of each row into an output row. Bad text is refused
 * while parsing; an index that does not fit the row is refused at construction if the width is
 * known, otherwise when rows arrive.
 */
#include "sonaro/frontend/map_computer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sonaro/core/exceptions.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

TEST(MapComputer, IndexSpecification) {
  using v = std::vector<int>;
  EXPECT_EQ(parse_map_indices("m", "0-2,5"), (v{0, 1, 2, 5}));
  // A range that runs backwards selects nothing and is no error.
  EXPECT_EQ(parse_map_indices("m", "3-1"), v{});
  // Empty items are skipped, and the order written is kept: 4 stays ahead of 1.
  EXPECT_EQ(parse_map_indices("m", ",,4,,1-1,"), (v{4, 1}));
  EXPECT_EQ(parse_map_indices("m", " 7 , 2- 3"), (v{7, 2, 3}));  // blanks around a number
  EXPECT_EQ(parse_map_indices("m", ""), v{});
  EXPECT_EQ(parse_map_indices("m", "65534-65535").size(), 2u);
  // The full range gives 65536 entries, which is exactly the limit; one more index is refused in
  // the next test.
  EXPECT_EQ(parse_map_indices("m", "0-65535").size(), 65536u);
}

// What is no index list is refused naming the key and the item as written;
// a range of two billion indices once filled 8 GB from 12 characters.
TEST(MapComputer, ListsThatAreNoIndicesAreRefusedByName) {
  // The leading blank lets the same tail follow both "integer in" and "outside".
  const std::string range = " 0 .. 65535";
  const struct {
    const char* text;
    std::string refusal;
  } cases[] = {
      {"/processors/map/", "\"m\": \"/processors/map/\" is not an integer in" + range},
      {"99999999999", "\"m\": \"99999999999\" is outside" + range + ", what this processor can use"},
      {"7x", "\"m\": \"7x\" is not an integer in" + range},
      {"1.5", "\"m\": \"1.5\" is not an integer in" + range},
      {"2--3", "\"m\": \"-3\" is outside" + range + ", what this processor can use"},
      {"-1", "\"m\": \"-1\" is outside" + range + ", what this processor can use"},
      {"0-2000000000", "\"m\": \"2000000000\" is outside" + range + ", what this processor can use"},
      {"0-65535,0", "\"m\": \"0-65535,0\" holds more than 65536 indices"},
  };
  for (const auto& c : cases) {
    try {
      parse_map_indices("m", c.text);
      ADD_FAILURE() << c.text << " taken";
    } catch (const runtime_exception& e) {
      // The whole message is compared, since it must quote the part at fault: "2--3" splits at its
      // first dash and so blames "-3".
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
  }
}

TEST(MapComputer, PicksAndReordersWithDuplicates) {
  // Output column i takes input column indices[i], so {3, 0, 0} turns 10, 11, 12, 13 into 13, 10,
  // 10.
  map_computer_t map({.indices = {3, 0, 0}, .columns = 4});
  EXPECT_EQ(map.settings().output_size(), 3);
  rows_t out;
  map.process({{10, 11, 12, 13}, {20, 21, 22, 23}}, out);
  EXPECT_EQ(out, (rows_t{{13, 10, 10}, {23, 20, 20}}));
}

TEST(MapComputer, EmptyListPassesRowsThrough) {
  map_computer_t map({.indices = parse_map_indices("m", "3-1")});
  EXPECT_TRUE(map.passes_through());
  EXPECT_EQ(map.settings().output_size(), 0);
}

TEST(MapComputer, IndicesOutsideTheRowAreRefused) {
  // With 40 columns the last valid index is 39, so 40 is one too many.
  EXPECT_THROW(map_computer_t({.indices = {0, 40}, .columns = 40}), incorrect_use_exception);
  EXPECT_THROW(map_computer_t({.indices = {-1}}), incorrect_use_exception);
  // No width is given here, so construction succeeds and the check falls to process: index 5 fits
  // the first row of six but not the second of three.
  map_computer_t unknown_width({.indices = {0, 5}});
  rows_t out;
  EXPECT_THROW(unknown_width.process({{1, 2, 3, 4, 5, 6}, {1, 2, 3}}, out), incorrect_use_exception);
}

}  // namespace
}  // namespace sonaro
