// Reference values: tools/frontend/make_noise_ref.py (numpy's Mersenne
// Twister with the same draw, noise_ref_<seed>_<range>.f32m).
#include "sonaro/frontend/noise_proc.h"

#include <gtest/gtest.h>

#include "sonaro/frontend/tests/frontend_pipeline_fixture.h"
#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

using test::rows_t;

// The range is pasted in as raw JSON, so a caller can pass a number or a quoted string. Pipeline
// "p" feeds chosen rows through the noise, while "f" puts it behind pcm and feat to check the
// reported size.
std::string noise_config(const std::string& range) {
  return R"({"version": "v.1.0.0", "rate": 16000,
      "p": {"src": {"type": "sized_source"}, "noise": {"type": "noise"}},
      "f": {"mode": "STREAM", "pcm": {"type": "pcm"}, "feat": {"type": "feat"}, "noise": {"type": "noise"}},
      "processors": {"src": {"columns": 5}, "noise": {"range": )" + range + "}}}";
}

class NoiseProcTest : public test::FrontendPipelineTest {
 protected:
  // The reference rows, pulled through the pipeline in messages of 3 rows.
  rows_t noisy(const test::matrix_t& in) {
    auto src = member<test::sized_source_t>("src");
    const rows_t all = in.as_rows();
    // The last message is shorter when the row count is no multiple of 3.
    for (std::size_t b = 0; b < all.size(); b += 3) {
      src->add(MSG_DATA, rows_t(all.begin() + b, all.begin() + std::min(b + 3, all.size())));
    }
    rows_t rows;
    // One pull is made for each message queued, and the rows of all pulls collect in one list.
    // Noise must therefore carry on across messages to match a reference made in one go.
    for (std::size_t b = 0; b < all.size(); b += 3) EXPECT_EQ(pull_into(rows)->flags, MSG_DATA);
    return rows;
  }
};

TEST_F(NoiseProcTest, GeneratorStartsAtTheDefaultSeedAndRestartsOnReset) {
  const test::matrix_t in = test::read_matrix("noise_in.f32m");
  for (const char* range : {"1", "7.5"}) {
    SCOPED_TRACE(range);
    // bind() resets the pipeline once, as every task starts: seed 65537.
    ASSERT_EQ(bind(noise_config(range)), 0);
    EXPECT_EQ(noisy(in), test::read_matrix(std::string("noise_ref_65537_") + range + ".f32m").as_rows());
    // A second task on the same pipeline must repeat the first one's noise, not continue its
    // sequence.
    start();
    EXPECT_EQ(noisy(in), test::read_matrix(std::string("noise_ref_65537_") + range + ".f32m").as_rows());
    // A processor that was never reset draws from seed 5489.
    auto fresh = std::make_shared<noise_proc_t>(model_);
    // The processor is set up by hand, outside a pipeline, because bind() would already have reset
    // it.
    ASSERT_TRUE(fresh->init("processors/noise/", {}));
    auto msg = std::make_shared<feat_msg_t>(MSG_END, in.as_rows());
    auto out = std::dynamic_pointer_cast<feat_msg_t>(fresh->process(msg));
    ASSERT_TRUE(out);
    // The noisy rows come back in another message object than the one passed in.
    EXPECT_NE(out, msg);
    EXPECT_EQ(out->flags, MSG_END);
    EXPECT_EQ(out->start_frame, 0);
    EXPECT_EQ(out->rows, test::read_matrix(std::string("noise_ref_5489_") + range + ".f32m").as_rows());
  }
}

TEST_F(NoiseProcTest, RangeZeroLeavesValuesAndDescribesTheSourceSize) {
  ASSERT_EQ(bind(noise_config("0")), 0);
  const test::matrix_t in = test::read_matrix("noise_in.f32m");
  EXPECT_EQ(noisy(in), in.as_rows());
  // The size shown is that of the source in front: 5 columns here, and 40 behind feat in the other
  // pipeline.
  EXPECT_EQ(member<noise_proc_t>("noise")->describe(), "noise(5)");
  ASSERT_EQ(bind(noise_config("0"), "f"), 0);
  EXPECT_EQ(pipeline_->describe(), "wav(file size):feat(40):noise(40):");
}

TEST_F(NoiseProcTest, MalformedRangeThrows) {
  // The raw string keeps its inner quotes, so the setting is a JSON string that is no number.
  EXPECT_ANY_THROW(bind(noise_config(R"("loud")")));
}

}  // namespace
}  // namespace sonaro
