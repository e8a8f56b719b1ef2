// Reference rows: tools/frontend/make_feat_ref.py on the signal of
// tools/frontend/frontend_ref_common.py (feat_ref_*.f32m).
#include "sonaro/frontend/feat_proc.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/feat_computer.h"
#include "sonaro/frontend/tests/frontend_pipeline_fixture.h"
#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

using test::rows_t;

// The settings text goes in unquoted and must be a JSON object. The 16000 at the top is the common
// rate, which a case may override with a "rate" of its own.
std::string feat_config(const std::string& feat_settings) {
  return R"({"version": "v.1.0.0", "rate": 16000,
      "p": {"mode": "STREAM", "pcm": {"type": "pcm"}, "feat": {"type": "feat"}},
      "processors": {"feat": )" + feat_settings + "}}";
}

// Row count and row width are asserted before the values, which keeps the indexing in range. A
// failure ends this helper only, so the caller still runs its remaining checks.
void expect_near(const rows_t& rows, const test::matrix_t& ref, double tolerance) {
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(ref.rows));
  for (int r = 0; r < ref.rows; ++r) {
    ASSERT_EQ(rows[r].size(), static_cast<std::size_t>(ref.cols));
    for (int c = 0; c < ref.cols; ++c) ASSERT_NEAR(rows[r][c], ref.row(r)[c], tolerance) << r << "," << c;
  }
}

class FeatProcTest : public test::FrontendPipelineTest {};

// Each case is checked twice: loosely against the reference file, which shows that the settings
// reached the recipe, and exactly against the kernel built from the processor's own settings,
// which shows that the pipeline adds no change to the values.
TEST_F(FeatProcTest, SettingsFromThePrefixGiveTheReferenceRows) {
  const std::vector<float> signal = test::test_signal();
  std::vector<float> half_rate;
  for (std::size_t i = 0; i < signal.size(); i += 2) half_rate.push_back(signal[i]);
  const struct {
    // Pairs are given both as a quoted "[50,400]" and as a JSON array, as the processor must read
    // either form.
    const char* settings;
    const char* reference;
    const std::vector<float>& signal;
    int output_size;
  } cases[] = {
      {R"({"transform": "none"})", "feat_ref_default", signal, 40},
      {R"({"flags": 3, "pitch_range": "[50,400]"})", "feat_ref_energy_voicing", signal, 40},
      {R"({"pitch_range": [50, 400]})", "feat_ref_voicing_only", signal, 40},
      {R"({"transform": "dct2", "ncep": 13, "lifter": 22, "flags": 1})", "feat_ref_dct2_lifter", signal, 13},
      // A warp range of one value draws that value.
      {R"({"rate": 8000, "freq_band": "[60,3800]", "fft_size": 256, "num_filters": 23, "rnd_vtln": "[0.9,0.9]"})",
       "feat_ref_warp_8k", half_rate, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    ASSERT_EQ(bind(feat_config(c.settings)), 0);
    auto feat = member<feat_proc_t>("feat");
    EXPECT_EQ(feat->output_size(), c.output_size);
    EXPECT_EQ(feat->describe(), "feat(" + std::to_string(c.output_size) + ")");
    // The whole signal goes in as one chunk. The stream then ends the input with a second pull,
    // which must add no rows.
    const rows_t rows = stream(c.signal, {c.signal.size()});
    // The reference takes its FFT in double; the values agree to about 1e-5.
    expect_near(rows, test::read_matrix(std::string(c.reference) + ".f32m"), 5e-5);
    // The settings hold a range and not the factor drawn from it, so the factor is restated: 1
    // when the low value is 0, which means no warping, and 0.9 for the one case that sets a range.
    const feat_computer_t kernel(feat->settings(), feat->settings().warp_low == 0.0f ? 1.0f : 0.9f);
    EXPECT_EQ(rows, kernel.compute(c.signal));
  }
}

TEST_F(FeatProcTest, PushesOf160AndOfRandomSizesEqualOnePass) {
  ASSERT_EQ(bind(feat_config("{}")), 0);
  const std::vector<float> signal = test::test_signal();
  // No start() is needed before this pass, because a successful bind() has already started a task.
  const rows_t whole = stream(signal, {signal.size()});
  EXPECT_EQ(whole, feat_computer_t(member<feat_proc_t>("feat")->settings()).compute(signal));
  for (unsigned seed : {0u, 1u, 2u}) {
    SCOPED_TRACE(seed);
    // Drops the samples and the frame remainder of the pass before; otherwise the first frames
    // would mix the end of one pass with the start of the next.
    start();
    std::vector<int> flags;
    const auto sizes = test::chunk_sizes(signal.size(), seed == 0 ? 160 : 0, seed);
    rows_t rows;
    std::size_t done = 0;
    for (std::size_t s : sizes) {
      // The task was given the address of samples_, so appending here is what pushes the audio.
      samples_.insert(samples_.end(), signal.begin() + done, signal.begin() + done + s);
      done += s;
      // pull_into appends, so only the change in size tells whether this pull gave rows. A first
      // push of 160 samples gives none, as a frame needs 410.
      const std::size_t before = rows.size();
      const int f = pull_into(rows)->flags;
      // Data stays data; bit 8 tells whether this pull cut a frame.
      EXPECT_EQ(f, rows.size() == before ? MSG_DATA | MSG_NO_DATA : MSG_DATA);
    }
    final_ = true;
    // The samples left after the last full frame are too few for another, so the end message
    // carries no rows.
    EXPECT_EQ(pull_into(rows)->flags, MSG_END_EMPTY);
    EXPECT_EQ(rows, whole);
  }
}

TEST_F(FeatProcTest, FramesSizesAndTimesAsTheSamplesAllow) {
  ASSERT_EQ(bind(feat_config("{}")), 0);
  auto feat = member<feat_proc_t>("feat");
  // The input size is one frame step, 160 samples, and not the 410-sample window.
  EXPECT_EQ(feat->input_size(), 160);
  EXPECT_EQ(feat->output_size(), 40);
  EXPECT_FLOAT_EQ(feat->frame_shift(), 0.01f);
  EXPECT_EQ(pipeline_->describe(), "wav(file size):feat(40):");
  const std::vector<float> signal = test::test_signal();
  const struct {
    std::size_t samples;
    std::size_t rows;
    std::size_t consumed;
  } cases[] = {{400, 0, 0}, {410, 1, 160}, {570, 2, 320}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    start();
    samples_.assign(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(c.samples));
    rows_t rows;
    const int flags = pull_into(rows)->flags;
    EXPECT_EQ(rows.size(), c.rows);
    EXPECT_EQ(flags, c.rows ? MSG_DATA : MSG_DATA | MSG_NO_DATA);
    // Time follows the samples consumed and not those received: 410 samples give one row and 160 /
    // 16000 = 0.01 s, while 400 samples give no row and leave the time at 0.
    EXPECT_FLOAT_EQ(pipeline_->processed_time(), static_cast<float>(c.consumed) / 16000.0f);
    // The tail waits; the end of the input does not flush it.
    final_ = true;
    EXPECT_EQ(pull_into(rows)->flags, MSG_END_EMPTY);
    EXPECT_EQ(rows.size(), c.rows);
  }
  // A final message that cuts rows keeps its flags.
  start();
  samples_.assign(signal.begin(), signal.begin() + 570);
  // Set before the only pull, so samples and end arrive together. The two rows then come with
  // MSG_END, unlike the cases above, where the end comes alone and is marked empty.
  final_ = true;
  rows_t rows;
  EXPECT_EQ(pull_into(rows)->flags, MSG_END);
  EXPECT_EQ(rows.size(), 2u);
}

// An unknown transform is logged and not refused, and cepstra are computed. The two sizes then
// differ: output_size() answers the 30 filters, while a row carries 13 values.
TEST_F(FeatProcTest, UnknownTransformKeepsCepstraAndReportsTheFilterCount) {
  ASSERT_EQ(bind(feat_config(R"({"transform": "mel", "num_filters": 30})")), 0);
  EXPECT_TRUE(log_->has("mfcc: type='mel'"));
  auto feat = member<feat_proc_t>("feat");
  EXPECT_EQ(feat->output_size(), 30);
  EXPECT_EQ(feat->describe(), "feat(30)");
  EXPECT_EQ(feat->settings().transform, feat_transform_t::dct2);
  const std::vector<float> signal = test::test_signal();
  const rows_t rows = stream(signal, {signal.size()});
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].size(), 13u);
}

// The second bind builds a new model and processor, so a count of 1 shows that the once-only state
// lives outside them. The log is new for each test but that state is not, so no earlier test in
// the process may set mfcc_en.
TEST_F(FeatProcTest, DeprecatedMfccEnWarnsOncePerProcess) {
  const std::string warning = "WARNING: feat: mfcc_en is deprecated, use flags instead";
  ASSERT_EQ(bind(feat_config(R"({"mfcc_en": "yes"})")), 0);
  ASSERT_EQ(bind(feat_config(R"({"mfcc_en": "yes"})")), 0);
  EXPECT_EQ(log_->count(warning), 1);
}

// Refusals come in two ways. Values that parse but do not work together make bind() return -1 and
// log the reason; values that cannot be read, or lie outside their declared range, throw out of
// bind().
TEST_F(FeatProcTest, RefusedSettingsFailInitWithTheReason) {
  const struct {
    const char* settings;
    const char* reason;
  } cases[] = {
      {R"({"fft_size": 500})", "feat: fft_size = 500"},
      {R"({"window_len": 0.05})", "feat: window_len"},  // 800 samples do not fit 512 points
      {R"({"freq_band": "[100,9000]"})", "feat: freq_band"},
      {R"({"frame_shift": 0})", "feat: frame_shift"},
      {R"({"pitch_range": "[60,0]"})", "feat: pitch_range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // The "init fail" line is the same for each case, so a line left from the last one would
    // satisfy the check below.
    log_->lines.clear();
    EXPECT_EQ(bind(feat_config(c.settings)), -1);
    EXPECT_TRUE(log_->has(c.reason));
    EXPECT_TRUE(log_->has("PIPELINE init fail. proc:'feat' type:'feat'"));
  }
  // Malformed numbers raise the declared settings' refusal; each element of
  // the pitch range is held to its range by name, as written.
  EXPECT_THROW(bind(feat_config(R"({"rate": "fast"})")), runtime_exception);
  const struct {
    const char* settings;
    const char* refusal;
  } refused[] = {
      {R"({"pitch_range": "[60,100000]"})", R"("processors/feat/pitch_range": "100000" is outside 0 .. 96000)"},
      {R"({"pitch_range": "[-5,400]"})", R"("processors/feat/pitch_range": "-5" is outside 0 .. 96000)"},
      {R"({"pitch_range": [60.5, 400]})", R"("processors/feat/pitch_range": "60.5" is not an integer in 0 .. 96000)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.settings);
    try {
      bind(feat_config(c.settings));
      ADD_FAILURE() << "accepted";
    } catch (const runtime_exception& e) {
      // Looks for a part of the message, because the full text goes on after the range.
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
  // A piece that is no number at all fails in the conversion itself, so the type is
  // std::invalid_argument and not the runtime_exception of the range checks.
  EXPECT_THROW(bind(feat_config(R"({"pitch_range": "[x,400]"})")), std::invalid_argument);
}

TEST_F(FeatProcTest, AnotherMessageKindIsRefused) {
  ASSERT_EQ(bind(feat_config("{}")), 0);
  auto feat = member<feat_proc_t>("feat");
  // Called directly, as the pcm source of this pipeline gives no decoder message. The wrong kind
  // must throw and not pass through.
  EXPECT_THROW(feat->process(std::make_shared<decoder_msg_t>(0, rec_result_t{}, decoder_trace_t{})),
               incorrect_use_exception);
}

}  // namespace
}  // namespace sonaro
