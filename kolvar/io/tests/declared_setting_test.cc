/*
 * Checks that settings are held to the ranges of a table, using one small table with an integer
 * and a real entry. The first test compares whole refusal texts through a helper; the others cover
 * lists, absent and required keys, and a key the table lacks.
 */
#include "kolvar/io/declared_setting.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tts::io {
namespace {

constexpr DeclaredSetting kTable[] = {
    {"width", DeclaredSetting::Kind::Integer, 1, 64},
    {"slope", DeclaredSetting::Kind::Real, 0, 0.5},
};

// Converts to double even for "width", so a refusal of 3.5 there must come from the entry's
// Integer kind and not from the C++ type asked for. Any exception's text is returned, which lets
// one table hold both range and type errors.
std::string refusal(const char* key, const nlohmann::json& value) {
  try {
    declared_as<double>(kTable, key, value);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "ok";
}

TEST(DeclaredSetting, RefusesOutsideItsRangeWithKeyValueAndRange) {
  const struct {
    const char* key;
    nlohmann::json value;
    std::string error;
  } cases[] = {
      {"width", 1, "ok"},
      {"width", 64.0, "ok"},
      {"width", 0, "Invalid \"width\" 0: must be an integer from 1 to 64."},
      {"width", 65, "Invalid \"width\" 65: must be an integer from 1 to 64."},
      {"width", 3.5, "Invalid \"width\" 3.5: must be an integer from 1 to 64."},
      {"width", 18446744073709551615u, "Invalid \"width\" 18446744073709551615: must be an integer from 1 to 64."},
      {"width", -1e308, "Invalid \"width\" -1e+308: must be an integer from 1 to 64."},
      {"slope", 0.5, "ok"},
      {"slope", 0.5000001, "Invalid \"slope\" 0.5000001: must be a number from 0.0 to 0.5."},
      {"slope", -1, "Invalid \"slope\" -1: must be a number from 0.0 to 0.5."},
      {"slope", "0.1", "[json.exception.type_error.302] type must be number, but is string: \"slope\" \"0.1\""},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.key, c.value), c.error) << c.key << " " << c.value;
}

TEST(DeclaredSetting, ListsAreCheckedItemByItemAndIntegersKeepTheirType) {
  // In the list, 2 is within 1 to 64 and 70 is not, so one bad item must refuse the whole list.
  // 0.25 is exact in float, which permits the plain equality below.
  const nlohmann::json config = {{"width", {2, 70}}, {"slope", 0.25}};
  std::vector<int> widths;
  EXPECT_THROW(read_declared(config, kTable, "width", widths), TTSException);
  float slope = 1;
  read_declared(config, kTable, "slope", slope);
  EXPECT_EQ(slope, 0.25f);
  int width = 7;
  read_declared(nlohmann::json::object(), kTable, "width", width);  // absent: the default stays
  EXPECT_EQ(width, 7);
  EXPECT_EQ(required_declared<int>(nlohmann::json{{"width", 64}}, kTable, "width"), 64);
}

TEST(DeclaredSetting, AnUndeclaredKeyIsAProgrammingError) {
  int value = 0;
  // The key is present in the document and missing only from kTable, so the error cannot stem from
  // an absent member.
  EXPECT_THROW(read_declared(nlohmann::json{{"depth", 3}}, kTable, "depth", value), std::logic_error);
}

}  // namespace
}  // namespace tts::io
