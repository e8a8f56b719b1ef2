// Reference rows: tools/frontend/make_torch_feat_ref.py (torchaudio's
// MelSpectrogram on the scaled, pre-emphasised signal, torch_feat_ref.f32m).
#include "sonaro/frontend/torch_feat_proc.h"

#include <gtest/gtest.h>

#include "sonaro/frontend/tests/frontend_pipeline_fixture.h"
#include "sonaro/frontend/tests/frontend_test_data.h"
#include "sonaro/frontend/torch_feat_computer.h"

namespace sonaro {
namespace {

using test::rows_t;

// Splices settings in unquoted as the value of processors.torch, so it must be a complete JSON
// object; "{}" overrides nothing. The trailing "}}" closes processors and the outer object. The
// outer rate stays 16000 even when settings carries its own.
std::string torch_feat_config(const std::string& mode, const std::string& settings = "{}") {
  return R"({"version": "v.1.0.0", "rate": 16000,
      "p": {"mode": ")" + mode + R"(", "pcm": {"type": "pcm"}, "torch": {"type": "torch_feat"}},
      "processors": {"torch": )" + settings + "}}";
}

class TorchFeatProcTest : public test::FrontendPipelineTest {};

TEST_F(TorchFeatProcTest, FileModeFramesTheEndedInputCompletely) {
  ASSERT_EQ(bind(torch_feat_config("FILE")), 0);
  auto torch = member<torch_feat_proc_t>("torch");
  EXPECT_EQ(torch->mode(), 0);
  // One frame shift of input: 16000 x 0.01 = 160 samples.
  EXPECT_EQ(torch->input_size(), 160);
  EXPECT_EQ(torch->output_size(), 40);
  EXPECT_FLOAT_EQ(torch->frame_shift(), 0.01f);
  EXPECT_EQ(pipeline_->describe(), "wav(file size):feat(40):");
  const std::vector<float> signal = test::test_signal();
  samples_ = signal;
  // The whole signal and its end travel in one message, so the end padding must be added in the
  // same pull that yields the rows.
  final_ = true;
  rows_t rows;
  EXPECT_EQ(pull_into(rows)->flags, MSG_END | MSG_NO_DATA);
  const test::matrix_t ref = test::read_matrix("torch_feat_ref.f32m");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(ref.rows));
  for (int r = 0; r < ref.rows; ++r) {
    for (int c = 0; c < ref.cols; ++c) ASSERT_NEAR(rows[r][c], ref.row(r)[c], 1e-5) << r << "," << c;
  }
  // Torchaudio's rows are matched within 1e-5, but the computer's own rows must match exactly: the
  // pipeline may change neither scaling nor framing.
  EXPECT_EQ(rows, torch_feat_computer_t(torch_feat_settings_t{}).compute(signal));
  // Both paddings count as consumed.
  EXPECT_FLOAT_EQ(pipeline_->processed_time(), static_cast<float>(signal.size() + 512) / 16000.0f);
}

// A file's blocks and a stream's pushes alike: only the message that ends
// the input pads the end, so any split gives the rows of one whole pass.
TEST_F(TorchFeatProcTest, PushesEqualOneWholePassInFileAndStreamerModes) {
  const std::vector<float> signal = test::test_signal();
  const rows_t whole = torch_feat_computer_t(torch_feat_settings_t{}).compute(signal);
  for (const auto& [mode, code] : {std::pair<std::string, int>{"FILE", 0}, {"STREAMER", 3}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(bind(torch_feat_config(mode)), 0);
    EXPECT_EQ(member<torch_feat_proc_t>("torch")->mode(), code);
    for (unsigned seed : {0u, 1u, 2u}) {
      SCOPED_TRACE(seed);
      // All seeds share one bound pipeline, so each pass begins with start(); rows left over from
      // the previous seed would break the equality below.
      start();
      std::vector<int> flags;
      const rows_t rows = stream(signal, test::chunk_sizes(signal.size(), seed == 0 ? 160 : 0, seed), &flags);
      EXPECT_EQ(rows, whole);
      EXPECT_EQ(flags.back(), MSG_END_EMPTY);
      // A push too short to complete a frame may add MSG_NO_DATA, so the test looks for the
      // MSG_DATA bit instead of comparing the whole value.
      for (std::size_t i = 0; i + 1 < flags.size(); ++i) EXPECT_TRUE(flags[i] & MSG_DATA) << i;
    }
    // A final message with samples reports 16 + 8 after its rows.
    start();
    samples_ = signal;
    final_ = true;
    rows_t rows;
    EXPECT_EQ(pull_into(rows)->flags, MSG_END | MSG_NO_DATA);
    EXPECT_EQ(rows, whole);
  }
}

TEST_F(TorchFeatProcTest, StreamModeWaitsForPaddingAndNeverFinishes) {
  ASSERT_EQ(bind(torch_feat_config("STREAM")), 0);
  EXPECT_EQ(member<torch_feat_proc_t>("torch")->mode(), 2);
  const std::vector<float> signal = test::test_signal();
  const rows_t whole = torch_feat_computer_t(torch_feat_settings_t{}).compute(signal);
  // Output starts only above 666 samples, the 256 of the start padding's reflection plus a
  // 410-sample frame. These 600 are held back; the next 100 bring the total to 700 and release the
  // first rows.
  samples_.assign(signal.begin(), signal.begin() + 600);
  rows_t rows;
  EXPECT_EQ(pull_into(rows)->flags, MSG_DATA | MSG_NO_DATA);  // 600 <= 256 + 410
  EXPECT_TRUE(rows.empty());
  samples_.assign(signal.begin() + 600, signal.begin() + 700);
  EXPECT_EQ(pull_into(rows)->flags, MSG_DATA);
  ASSERT_FALSE(rows.empty());
  // The first frame covers padded positions 51 ... 460 of the whole pass.
  EXPECT_EQ(rows[0], whole[0]);
  final_ = true;
  // pull_into appends to rows, so an unchanged size means the end message brought no row.
  const std::size_t before = rows.size();
  EXPECT_EQ(pull_into(rows)->flags, MSG_END_EMPTY);
  EXPECT_EQ(rows.size(), before);  // no end padding outside "STREAMER" and "FILE"
}

TEST_F(TorchFeatProcTest, SettingsFromThePrefix) {
  // The processor's own rate wins over the outer 16000. The window is 8000 x 0.032 = 256 samples
  // and fills the FFT exactly.
  ASSERT_EQ(bind(torch_feat_config("FILE", R"({"rate": 8000, "window_len": 0.032, "frame_shift": 0.016, "fft_size": 256,
                                   "freq_band": "[50,3900]", "num_filters": 24})")),
            0);
  auto torch = member<torch_feat_proc_t>("torch");
  // trunc(8000 x 0.016f) = trunc(127.99999): the frames themselves advance by roundf, 128.
  EXPECT_EQ(torch->input_size(), 127);
  EXPECT_EQ(torch->output_size(), 24);
  EXPECT_EQ(torch->describe(), "feat(24)");
  // The configured shift is reported, not one derived from input_size(), which would be 127 / 8000
  // = 0.015875.
  EXPECT_FLOAT_EQ(torch->frame_shift(), 0.016f);
  const std::vector<float> signal = test::test_signal();
  samples_ = signal;
  final_ = true;
  rows_t rows;
  pull_into(rows);
  // The same settings written directly; equal rows show that the string "[50,3900]" was split into
  // both band limits.
  torch_feat_settings_t s{.rate = 8000, .band_low = 50.0f, .band_high = 3900.0f, .frame_shift = 0.016f,
                          .window_len = 0.032f, .fft_size = 256, .num_filters = 24};
  EXPECT_EQ(rows, torch_feat_computer_t(s).compute(signal));
}

TEST_F(TorchFeatProcTest, RefusedSettingsFailInitWithTheReason) {
  // 384 is not a power of two, and 8500 Hz lies above 8000 Hz, half the sample rate.
  for (const char* settings : {R"({"fft_size": 384})", R"({"freq_band": "[0,8500]"})"}) {
    SCOPED_TRACE(settings);
    // Without this, messages from the first refused setting could satisfy the checks for the
    // second.
    log_->lines.clear();
    EXPECT_EQ(bind(torch_feat_config("FILE", settings)), -1);
    // Two messages are expected: the processor's reason, and the pipeline's line naming the
    // processor that failed.
    EXPECT_TRUE(log_->has("torch_feat: "));
    EXPECT_TRUE(log_->has("PIPELINE init fail. proc:'torch' type:'torch_feat'"));
  }
}

}  // namespace
}  // namespace sonaro
