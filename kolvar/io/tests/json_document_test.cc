#include "kolvar/io/json_document.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sonaro/core/tests/allocation_counter.h"

namespace tts::io {
namespace {

std::vector<char> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonDocument, NestingUpToTheBoundIsReadAndBeyondItIsRefusedByName) {
  EXPECT_TRUE(parse_json(text_bytes(nested(kMaxJsonDepth)))->is_array());
  try {
    parse_json(text_bytes(nested(kMaxJsonDepth + 1)));
    ADD_FAILURE() << "nesting beyond the bound was read";
  } catch (const nlohmann::json::exception& e) {
    EXPECT_NE(std::string(e.what()).find("JSON nested deeper than 256 levels"), std::string::npos) << e.what();
  }
  // Far beyond the bound the refusal still comes from the depth, not the stack.
  EXPECT_THROW(parse_json(text_bytes(nested(1 << 20))), nlohmann::json::exception);
}

TEST(JsonDocument, ReadsWhatThePlainParserReads) {
  const std::string text = R"({"a":[1,2,{"b":"c","d":[[],{}]}],"e":null,"f":-1.5e3})";
  EXPECT_EQ(*parse_json(text_bytes(text)), nlohmann::json::parse(text));
}

// A tree of arrays and objects at every level is dropped without allocating,
// so dropping it cannot throw from a destructor.
TEST(JsonDocument, DroppingATreeAllocatesNothing) {
  std::string text = "1";
  for (int level = 0; level < 40; ++level) {
    text = level % 2 ? "[" + text + ",\"xxxxxxxxxxxxxxxxxxxxxxxx\"," + text + "]" : "{\"k\":" + text + ",\"l\":[]}";
    if (text.size() > 100000) break;
  }
  auto document = std::make_unique<JsonDocument>(parse_json(text_bytes(text)));
  ASSERT_FALSE((*document)->empty());
  const std::uint64_t before = sonaro::testing::allocation_count();
  document.reset();
  EXPECT_EQ(sonaro::testing::allocation_count(), before);
  // The plain value allocates its work stack to do the same.
  auto plain = std::make_unique<nlohmann::json>(nlohmann::json::parse(text));
  const std::uint64_t plain_before = sonaro::testing::allocation_count();
  plain.reset();
  EXPECT_GT(sonaro::testing::allocation_count(), plain_before);
}

}  // namespace
}  // namespace tts::io
