// Hand-worked column maps; the index list is the setting "<prefix>map".
#include "sonaro/frontend/map_proc.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sonaro/frontend/tests/frontend_pipeline_fixture.h"

namespace sonaro {
namespace {

using test::rows_t;

// The argument is a whole JSON object, not just the list, so a test can also leave the key out.
// The source has six columns, which makes 0 to 5 the valid indices.
std::string map_config(const std::string& map) {
  return R"({"version": "v.1.0.0", "p": {"src": {"type": "sized_source"}, "m": {"type": "map"}},
      "processors": {"src": {"columns": 6}, "m": )" + map + "}}";
}

class MapProcTest : public test::FrontendPipelineTest {};

TEST_F(MapProcTest, IndexListPicksColumns) {
  const struct {
    const char* map;
    int size;
    std::vector<float> row;
  } cases[] = {
      {R"({"map": "0-2,5"})", 4, {10, 11, 12, 15}},
      {R"({"map": "5,,1,1"})", 3, {15, 11, 11}},
      {R"({"map": "4-5,0"})", 3, {14, 15, 10}},
  };
  // Input column c holds 10 + c, so each expected value shows which column it came from: "4-5,0"
  // gives 14, 15, 10.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    // Each case binds again, so the members must be fetched anew after it.
    ASSERT_EQ(bind(map_config(c.map)), 0);
    auto m = member<map_proc_t>("m");
    EXPECT_EQ(m->output_size(), c.size);
    EXPECT_EQ(m->describe(), "map(" + std::to_string(c.size) + ")");
    member<test::sized_source_t>("src")->add(MSG_END, {{10, 11, 12, 13, 14, 15}});
    rows_t rows;
    auto msg = std::dynamic_pointer_cast<feat_msg_t>(pull_into(rows));
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->flags, MSG_END);
    EXPECT_EQ(msg->start_frame, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.row);
  }
}

TEST_F(MapProcTest, EmptyListPassesTheMessageItself) {
  // A backwards range and a missing key both end as an empty list.
  for (const char* map : {R"({"map": "3-1"})", "{}"}) {
    SCOPED_TRACE(map);
    ASSERT_EQ(bind(map_config(map)), 0);
    auto m = member<map_proc_t>("m");
    EXPECT_EQ(m->output_size(), 0);
    EXPECT_EQ(m->describe(), "map(0)");
    auto in = std::make_shared<feat_msg_t>(MSG_DATA, rows_t{{1, 2}});
    in->start_frame = 7;
    // The pointers are compared: with no indices the processor hands back the message it was given
    // and builds no new one.
    EXPECT_EQ(m->process(in), in);
  }
}

TEST_F(MapProcTest, BadListsAreRefused) {
  // Index 6 is valid to the parser, which takes up to 65535, and fails only against the six
  // columns of the source. That comes back as -1 with a log line, while text that is no index list
  // throws out of bind.
  EXPECT_EQ(bind(map_config(R"({"map": "0,6"})")), -1);
  EXPECT_TRUE(log_->has("map: index 6 is outside the 6 columns of the source"));
  try {
    bind(map_config(R"({"map": "a-3"})"));
    FAIL() << "no exception";
  } catch (const runtime_exception& e) {
    // The message carries the full settings path, and of the range "a-3" it quotes only the end
    // that failed.
    EXPECT_STREQ(e.what(), "\"processors/m/map\": \"a\" is not an integer in 0 .. 65535");
  }
  EXPECT_THROW(bind(map_config(R"({"map": "99999999999"})")), runtime_exception);
}

}  // namespace
}  // namespace sonaro
