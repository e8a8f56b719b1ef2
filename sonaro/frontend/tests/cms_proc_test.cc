// Hand-worked normalisation cases, and the kernel's batch output on the rows
// of tools/frontend/make_torch_feat_ref.py's signal.
#include "sonaro/frontend/cms_proc.h"

#include <gtest/gtest.h>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_pipeline_fixture.h"
#include "sonaro/frontend/tests/frontend_test_data.h"
#include "sonaro/frontend/torch_feat_computer.h"

namespace sonaro {
namespace {

using test::rows_t;

// The cms text is pasted in as it stands, so it must be a complete JSON object. The columns value
// sets the width of the source's rows.
std::string cms_config(int columns, const std::string& cms) {
  return R"({"version": "v.1.0.0", "p": {"src": {"type": "sized_source"}, "cms": {"type": "cms"}},
      "processors": {"src": {"columns": )" + std::to_string(columns) + R"(}, "cms": )" + cms + "}}";
}

// std::to_string writes six decimals: list(2, 9.0f) gives "[9.000000,9.000000]". A value that
// needs more digits would reach the config rounded.
std::string list(int n, float v) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v);
  return s + "]";
}

class CmsProcTest : public test::FrontendPipelineTest {
 protected:
  // Queues every message first and then pulls once for each, gathering the rows of all of them.
  // The flags given must come back unchanged on each pull.
  rows_t run(const std::vector<rows_t>& messages, int flags = MSG_DATA) {
    auto src = member<test::sized_source_t>("src");
    for (const rows_t& m : messages) src->add(flags, m);
    rows_t rows;
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(pull_into(rows)->flags, flags);
    return rows;
  }
};

TEST_F(CmsProcTest, WorkedCases) {
  // The settings also cover the accepted spellings: a list may be a JSON array or a string holding
  // one, and a switch may be "yes" or "true". In "fixed vectors" the mean list is one short and
  // the third column uses 0, so 1 / sqrt(0.25) = 2 comes out.
  const struct {
    const char* name;
    int columns;
    std::string cms;
    std::vector<rows_t> in;
    rows_t out;
  } cases[] = {
      // m = 1 then 1.5: 2 - 1, 2 - 1.5.
      {"running mean", 1, R"({"ff": 0.5})", {{{2}}, {{2}}}, {{1}, {0.5f}}},
      {"fixed vectors", 3, R"({"cmn_init": "[1,2]", "var_init": [4, 16, 0.25]})", {{{3, 6, 1}}}, {{1, 1, 2}}},
      // Means 2, 4 and unit deviations from the message itself.
      {"local statistics", 2, R"({"cmn_loc": "yes", "var_loc": "true"})", {{{1, 3}, {3, 5}}}, {{-1, -1}, {1, 1}}},
      {"local mean only", 2, R"({"cmn_loc": "yes", "tanh": "yes"})", {{{1, 3}, {3, 7}}}, {{-1, -2}, {1, 2}}},
      // The last column is the pitch value and is left alone.
      {"pitch", 3, R"({"pitch": "yes", "ff": 0.5})", {{{2, 4, 9}}}, {{1, 2, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(bind(cms_config(c.columns, c.cms)), 0);
    EXPECT_EQ(run(c.in), c.out);
    EXPECT_EQ(pipeline_->describe(), "sized_source:cms(" + std::to_string(c.columns) + "):");
  }
}

TEST_F(CmsProcTest, ResetForgetsTheRunningEstimateAndFlagsPass) {
  ASSERT_EQ(bind(cms_config(1, R"({"ff": 0.5})")), 0);
  // MSG_END does not clear the running mean: the second message still gives 2 - 1.5 = 0.5. It is
  // start() that brings the first result back.
  EXPECT_EQ(run({{{2}}, {{2}}}, MSG_END), (rows_t{{1}, {0.5f}}));
  start();
  EXPECT_EQ(run({{{2}}}, MSG_DATA | MSG_NO_DATA), (rows_t{{1}}));
}

TEST_F(CmsProcTest, RefusedSettingsFailInit) {
  // Columns past a one-value variance list would be multiplied by 0.
  EXPECT_EQ(bind(cms_config(3, R"({"var_init": "[4]"})")), -1);
  EXPECT_TRUE(log_->has("cms: var_init has 1 values for 3 normalised columns"));
  EXPECT_TRUE(log_->has("PIPELINE init fail. proc:'cms' type:'cms'"));
  // A list that cannot be parsed throws out of bind, whereas a readable list of the wrong length
  // is logged and answers -1.
  EXPECT_ANY_THROW(bind(cms_config(3, R"({"cmn_init": "[1,x]"})")));
}

TEST_F(CmsProcTest, WithoutASourceProcessThrows) {
  ASSERT_EQ(bind(cms_config(1, "{}")), 0);
  // Made outside the pipeline, so it has settings but no parent. init accepts that, and the lack
  // shows up in process.
  cms_proc_t cms(model_);
  ASSERT_TRUE(cms.init("processors/cms/", {}));
  try {
    cms.process(std::make_shared<feat_msg_t>(MSG_DATA, rows_t{{1}}));
    FAIL() << "no exception";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "cms_proc_t::process(..) - undefined parent pipeline processor");
  }
}

TEST_F(CmsProcTest, AfterTorchFeaturesStreamingEqualsTheKernelOnOnePass) {
  const std::string cms = R"({"ff": 0.01, "cmn_init": ")" + list(40, -8.0f) + R"(", "var_init": ")" +
                          list(40, 9.0f) + R"("})";
  ASSERT_EQ(bind(R"({"version": "v.1.0.0", "rate": 16000,
      "p": {"mode": "STREAMER", "pcm": {"type": "pcm"}, "torch": {"type": "torch_feat"}, "cms": {"type": "cms"}},
      "processors": {"cms": )" + cms + "}}"),
            0);
  auto proc = member<cms_proc_t>("cms");
  EXPECT_EQ(proc->output_size(), 40);
  EXPECT_FLOAT_EQ(proc->frame_shift(), 0.01f);
  EXPECT_EQ(proc->describe(), "cms(40)");
  const std::vector<float> signal = test::test_signal();
  // The expected rows come from one pass of the two computers over the whole signal, without a
  // pipeline. The settings here must stay equal to those in the JSON above, or the comparison
  // loses its meaning.
  rows_t expected = torch_feat_computer_t(torch_feat_settings_t{}).compute(signal);
  cms_computer_t({.columns = 40, .ff = 0.01f, .cmn_init = std::vector<float>(40, -8.0f),
                  .var_init = std::vector<float>(40, 9.0f)})
      .process(expected);
  for (unsigned seed : {0u, 5u}) {
    SCOPED_TRACE(seed);
    // Needed before each round: the running mean left by the previous one would otherwise shift
    // the first rows.
    start();
    EXPECT_EQ(stream(signal, test::chunk_sizes(signal.size(), seed == 0 ? 160 : 0, seed)), expected);
  }
}

}  // namespace
}  // namespace sonaro
