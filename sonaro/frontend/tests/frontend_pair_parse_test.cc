/*
 * Checks the parsing of number pairs from text such as "[50,400]", where the pair passed in holds
 * the default and changes only when exactly two pieces convert.
 */
#include "sonaro/frontend/frontend_pair_parse.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sonaro/core/exceptions.h"

namespace sonaro {
namespace {

TEST(FrontendPairParse, TwoPiecesSetThePairOthersLeaveIt) {
  std::pair<int, int> p{0, 400};
  parse_int_pair("[50,400]", p);
  EXPECT_EQ(p, std::make_pair(50, 400));
  parse_int_pair("[60]", p);
  EXPECT_EQ(p, std::make_pair(50, 400));
  parse_int_pair("1,2,3", p);
  EXPECT_EQ(p, std::make_pair(50, 400));
  // Brackets and commas both separate, and empty pieces are dropped, so this untidy text still has
  // two pieces.
  parse_int_pair(",[7,,]8,", p);
  EXPECT_EQ(p, std::make_pair(7, 8));
  std::pair<float, float> f{133.33334f, 6855.4976f};
  parse_float_pair("[100.5, 4000]", f);
  EXPECT_EQ(f, std::make_pair(100.5f, 4000.0f));
}

TEST(FrontendPairParse, ConversionErrorsPropagateAndLeaveThePair) {
  std::pair<int, int> p{1, 2};
  EXPECT_THROW(parse_int_pair("[a,3]", p), std::invalid_argument);
  // 3000000000 exceeds the int maximum of 2147483647. The first piece converts well, yet the pair
  // stays as it was: nothing is stored until both have converted.
  EXPECT_THROW(parse_int_pair("[1,3000000000]", p), std::out_of_range);
  EXPECT_EQ(p, std::make_pair(1, 2));
  std::pair<float, float> f{1, 2};
  EXPECT_THROW(parse_float_pair("[1e3,2]", f), runtime_exception);
  EXPECT_EQ(f, std::make_pair(1.0f, 2.0f));
}

}  // namespace
}  // namespace sonaro
