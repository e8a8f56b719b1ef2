// Half-precision values are IEEE 754 binary16 facts (0.1 rounds to
// 0.099975586, 1 is 0x3C00, -2 is 0xC000, 65504 is the largest finite value).
#include "sonaro/frontend/conv_proc.h"

#include <gtest/gtest.h>

#include <limits>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_pipeline_fixture.h"

namespace sonaro {
namespace {

using test::rows_t;

// With second empty, "b" is left out of both the pipeline and the settings, so the two conditions
// must stay in step.
std::string conv_config(const std::string& first, const std::string& second = "") {
  std::string c = R"({"version": "v.1.0.0", "p": {"src": {"type": "sized_source"}, "a": {"type": "conv"})";
  if (!second.empty()) c += R"(, "b": {"type": "conv"})";
  c += R"(}, "processors": {"src": {"columns": 3}, "a": )" + first;
  if (!second.empty()) c += R"(, "b": )" + second;
  return c + "}}";
}

class ConvProcTest : public test::FrontendPipelineTest {};

// Covers a value that must be rounded (0.1), exact ones, a negative one, the largest finite half
// and one beyond it (1e6).
const rows_t kRows{{0.1f, 1.0f, -2.0f}, {65504.0f, 1e6f, 0.0f}};

TEST_F(ConvProcTest, ToHalfAndBackThroughTwoProcessors) {
  ASSERT_EQ(bind(conv_config(R"({"mode": "16", "sat": 1})", R"({"mode": "32"})")), 0);
  EXPECT_EQ(pipeline_->describe(), "sized_source:conv(float16):conv(float32):");
  EXPECT_EQ(pipeline_->output_size(), 3);
  member<test::sized_source_t>("src")->add(MSG_END, kRows);
  // Pulled from "a" and not from the end of the pipeline, so the 16-bit message between the two
  // processors can be inspected. It is then handed to "b" directly.
  auto half = std::dynamic_pointer_cast<feat16_msg_t>(member<conv_proc_t>("a")->pull());
  ASSERT_TRUE(half);
  EXPECT_EQ(half->flags, MSG_END);
  ASSERT_EQ(half->rows.size(), 2u);
  EXPECT_EQ(static_cast<uint16_t>(half->rows[0][1]), 0x3C00);
  // The cast matters here: as a short these bits are -16384, which would not equal the int 0xC000
  // (49152).
  EXPECT_EQ(static_cast<uint16_t>(half->rows[0][2]), 0xC000);
  EXPECT_EQ(static_cast<uint16_t>(half->rows[1][0]), 0x7BFF);
  EXPECT_EQ(static_cast<uint16_t>(half->rows[1][1]), 0x7C00);  // overflow: infinity
  auto back = std::dynamic_pointer_cast<feat_msg_t>(member<conv_proc_t>("b")->process(half));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flags, MSG_END);
  EXPECT_EQ(back->start_frame, 0);
  // Going back to float restores nothing: 0.1 keeps its rounding error and the overflowed value
  // stays infinite.
  EXPECT_EQ(back->rows,
            (rows_t{{0.099975586f, 1.0f, -2.0f}, {65504.0f, std::numeric_limits<float>::infinity(), 0.0f}}));
}

TEST_F(ConvProcTest, RoundingModeAndMessagesThatNeedNoConversion) {
  ASSERT_EQ(bind(conv_config(R"({"mode": "16/32"})")), 0);
  auto conv = member<conv_proc_t>("a");
  EXPECT_EQ(conv->describe(), "conv(float16/32)");
  member<test::sized_source_t>("src")->add(MSG_DATA, {{0.1f}});
  rows_t rows;
  EXPECT_EQ(pull_into(rows)->flags, MSG_DATA);
  EXPECT_EQ(rows, (rows_t{{0.099975586f}}));
  // A 16-bit message in "16/32" becomes float rows as with "32".
  auto half = std::make_shared<feat16_msg_t>(MSG_DATA, std::vector<std::vector<short>>{{0x3C00}});
  auto f = std::dynamic_pointer_cast<feat_msg_t>(conv->process(half));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rows, (rows_t{{1.0f}}));

  ASSERT_EQ(bind(conv_config(R"({"mode": "32"})", R"({"mode": "16"})")), 0);
  auto floats = std::make_shared<feat_msg_t>(MSG_DATA, rows_t{{1.0f}});
  // Comparing shared pointers compares addresses, so a message already in the wanted format must
  // come back as the same object, not as an equal copy.
  EXPECT_EQ(member<conv_proc_t>("a")->process(floats), floats);
  EXPECT_EQ(member<conv_proc_t>("b")->process(half), half);
}

TEST_F(ConvProcTest, UnknownModeAndOtherMessagesThrow) {
  // Without init there is no mode to name, and describe manages with a null model.
  EXPECT_EQ(conv_proc_t(nullptr).describe(), "conv()");
  for (const char* settings : {R"({"mode": "8"})", "{}"}) {
    SCOPED_TRACE(settings);
    // A missing mode is reported like an empty one, with nothing between the quotes.
    const std::string text = std::string(settings) == "{}" ? "" : "8";
    try {
      // The exception passes out of bind and is not turned into a return code.
      bind(conv_config(settings));
      FAIL() << "no exception";
    } catch (const incorrect_use_exception& e) {
      EXPECT_EQ(std::string(e.what()), "conv_proc_t:: init(...) - unknown param mode = '" + text + "'");
    }
  }
  ASSERT_EQ(bind(conv_config(R"({"mode": "16"})")), 0);
  try {
    // The mode is valid this time, so the throw comes from the message type: a decoder message
    // carries neither float nor 16-bit rows.
    member<conv_proc_t>("a")->process(std::make_shared<decoder_msg_t>(0, rec_result_t{}, decoder_trace_t{}));
    FAIL() << "no exception";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "conv_proc_t::proc(...) - can't convert message to feat_msg_t/feat16_msg_t");
  }
}

}  // namespace
}  // namespace sonaro
