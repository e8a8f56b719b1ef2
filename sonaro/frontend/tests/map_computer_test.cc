#include "sonaro/frontend/map_computer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sonaro/core/exceptions.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

TEST(MapComputer, IndexSpecification) {
  using v = std::vector<int>;
  EXPECT_EQ(parse_map_indices("0-2,5"), (v{0, 1, 2, 5}));
  EXPECT_EQ(parse_map_indices("3-1"), v{});
  EXPECT_EQ(parse_map_indices(",,4,,1-1,"), (v{4, 1}));
  EXPECT_EQ(parse_map_indices(" 7x,2--3"), (v{7, 2, 3}));  // blanks skipped, trailing text ignored
  EXPECT_EQ(parse_map_indices(""), v{});
  try {
    parse_map_indices("/processors/map/");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoi argument");
  }
  try {
    parse_map_indices("99999999999");
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi argument out of range");
  }
}

TEST(MapComputer, PicksAndReordersWithDuplicates) {
  map_computer_t map({.indices = {3, 0, 0}, .columns = 4});
  EXPECT_EQ(map.settings().output_size(), 3);
  rows_t out;
  map.process({{10, 11, 12, 13}, {20, 21, 22, 23}}, out);
  EXPECT_EQ(out, (rows_t{{13, 10, 10}, {23, 20, 20}}));
}

TEST(MapComputer, EmptyListPassesRowsThrough) {
  map_computer_t map({.indices = parse_map_indices("3-1")});
  EXPECT_TRUE(map.passes_through());
  EXPECT_EQ(map.settings().output_size(), 0);
}

TEST(MapComputer, IndicesOutsideTheRowAreRefused) {
  EXPECT_THROW(map_computer_t({.indices = {0, 40}, .columns = 40}), incorrect_use_exception);
  EXPECT_THROW(map_computer_t({.indices = {-1}}), incorrect_use_exception);
  map_computer_t unknown_width({.indices = {0, 5}});
  rows_t out;
  EXPECT_THROW(unknown_width.process({{1, 2, 3, 4, 5, 6}, {1, 2, 3}}, out), incorrect_use_exception);
}

}  // namespace
}  // namespace sonaro
