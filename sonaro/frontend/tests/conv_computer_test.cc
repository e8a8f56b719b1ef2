/*
 * Checks the mode names and the row conversions between float and 16-bit half values. The
 * conversions take the function for a single value as an argument, so the tests pass in to_half
 * and to_float, and a trip to half and back must equal direct rounding.
 */
#include "sonaro/frontend/conv_computer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "sonaro/core/exceptions.h"

namespace sonaro {
namespace {

// The compiler's own half type (round to nearest even) stands in for the
// network runtime's conversions. Clang before 15 has no _Float16 on x86-64,
// only the storage type __fp16 with the same conversions.
#if defined(__clang__) && __clang_major__ < 15
using half_t = __fp16;
#else
using half_t = _Float16;
#endif

std::uint16_t to_half(float v) {
  const half_t h = static_cast<half_t>(v);
  std::uint16_t bits;
  // Copies the bits as they are; a cast to an integer would convert the value, giving 1 for 1.0f
  // instead of 0x3c00.
  std::memcpy(&bits, &h, sizeof bits);
  return bits;
}

float to_float(short bits) {
  half_t h;
  std::memcpy(&h, &bits, sizeof h);
  return static_cast<float>(h);
}

TEST(ConvComputer, Modes) {
  EXPECT_EQ(parse_conv_mode("16"), conv_mode_t::to16);
  EXPECT_EQ(parse_conv_mode("32"), conv_mode_t::to32);
  EXPECT_EQ(parse_conv_mode("16/32"), conv_mode_t::round16);
  EXPECT_STREQ(conv_mode_name(conv_mode_t::round16), "float16/32");
  // "16/" makes sure that the beginning of a valid name is not enough.
  for (const char* text : {"", "8", "16/"}) {
    try {
      parse_conv_mode(text);
      ADD_FAILURE() << text;
    } catch (const incorrect_use_exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("conv_proc_t:: init(...) - unknown param mode = '") + text + "'");
    }
  }
}

TEST(ConvComputer, RoundTripKeepsRowStructure) {
  // The empty row must keep its place between the others, and 65504, the largest finite half, must
  // survive unchanged.
  const std::vector<std::vector<float>> in{{0.1f, 1.0f, -2.5f}, {}, {65504.0f}};
  std::vector<std::vector<short>> half;
  conv_rows_to_half(in, half, to_half);
  ASSERT_EQ(half.size(), 3u);
  EXPECT_EQ(half[0].size(), 3u);
  EXPECT_TRUE(half[1].empty());
  EXPECT_EQ(static_cast<std::uint16_t>(half[0][1]), 0x3c00);
  std::vector<std::vector<float>> back;
  conv_rows_to_float(half, back, to_float);
  std::vector<std::vector<float>> rounded;
  conv_rows_round_to_half(in, rounded, to_half, to_float);
  EXPECT_EQ(back, rounded);
  EXPECT_FLOAT_EQ(rounded[0][0], 0.099975586f);
  EXPECT_EQ(rounded[0][2], -2.5f);
  EXPECT_EQ(rounded[2][0], 65504.0f);
}

}  // namespace
}  // namespace sonaro
