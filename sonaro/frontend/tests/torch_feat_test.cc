// Reference data: tools/frontend/make_torch_feat_ref.py (torchaudio's
// MelSpectrogram on the scaled, pre-emphasised signal, then log(x + 5.96e-8)).
#include <gtest/gtest.h>

#include <cmath>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_test_data.h"
#include "sonaro/frontend/torch_feat_computer.h"
#include "sonaro/frontend/torch_feat_stream.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

std::shared_ptr<const torch_feat_computer_t> default_computer() {
  return std::make_shared<const torch_feat_computer_t>(torch_feat_settings_t{});
}

void collect(const torch_feat_stream_t& stream, rows_t& rows) {
  for (int i = 0; i < stream.rows(); ++i) rows.emplace_back(stream.row(i).begin(), stream.row(i).end());
}

// Pushes the chunks with non-final passes; the last chunk goes with the final
// pass when `final_with_last`, else an empty final pass follows.
rows_t torch_stream_rows(torch_feat_stream_t& stream, const std::vector<float>& signal,
                   const std::vector<std::size_t>& sizes, bool final_with_last) {
  rows_t rows;
  std::size_t done = 0;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    stream.push(std::span<const float>(signal.data() + done, sizes[k]));
    done += sizes[k];
    const bool final = final_with_last && k + 1 == sizes.size();
    stream.pull(final);
    collect(stream, rows);
  }
  if (!final_with_last) {
    stream.pull(true);
    collect(stream, rows);
  }
  return rows;
}

TEST(TorchFeat, MatchesTorchaudioMelSpectrogram) {
  const std::vector<float> signal = test::test_signal();
  const test::matrix_t ref = test::read_matrix("torch_feat_ref.f32m");
  for (torch_feat_isa_t isa : torch_feat_runnable_isas()) {
    SCOPED_TRACE(torch_feat_isa_name(isa));
    const rows_t rows = torch_feat_computer_t(torch_feat_settings_t{}, isa).compute(signal);
    // Frames while the window ends before the padded end: 1 + len / hop, or one more.
    ASSERT_GE(rows.size(), static_cast<std::size_t>(ref.rows));
    ASSERT_LE(rows.size(), static_cast<std::size_t>(ref.rows) + 1);
    for (int r = 0; r < ref.rows; ++r) {
      for (int c = 0; c < ref.cols; ++c) ASSERT_NEAR(rows[r][c], ref.row(r)[c], 1e-5) << "row " << r << " col " << c;
    }
  }
}

TEST(TorchFeat, StreamingEqualsOneWholePass) {
  const std::vector<float> signal = test::test_signal();
  auto computer = default_computer();
  std::size_t consumed = 0;
  const rows_t whole = computer->compute(signal, &consumed);
  torch_feat_stream_t stream(computer);
  for (unsigned seed : {0u, 1u, 2u, 3u, 4u, 5u}) {
    for (bool final_with_last : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " final_with_last " << final_with_last);
      stream.reset();
      const auto sizes = test::chunk_sizes(signal.size(), seed == 0 ? 160 : 0, seed);
      EXPECT_EQ(torch_stream_rows(stream, signal, sizes, final_with_last), whole);
      EXPECT_EQ(stream.pending(), 0u);
      EXPECT_NEAR(stream.processed_time(), consumed / 16000.0, 1e-5);
    }
  }
}

// A non-final pass leaves up to a frame's samples; a final pass that brings
// none must still reflect the true signal end, not read before its buffer.
TEST(TorchFeat, ShortTailOfTheFinalPassIsReflectedFromTheSignal) {
  auto computer = default_computer();
  const std::vector<float> signal = test::test_signal();
  int short_tails = 0;
  for (std::size_t length = 1000; length < 1400; length += 7) {
    SCOPED_TRACE(length);
    const std::vector<float> part(signal.begin() + 3000, signal.begin() + 3000 + static_cast<std::ptrdiff_t>(length));
    torch_feat_stream_t stream(computer);
    rows_t rows;
    stream.push(part);
    stream.pull(false);
    collect(stream, rows);
    if (stream.pending() <= 256) ++short_tails;
    stream.pull(true);
    collect(stream, rows);
    EXPECT_EQ(rows, computer->compute(part));
  }
  EXPECT_GT(short_tails, 0);
}

TEST(TorchFeat, SignalTooShortToReflectGivesNoRows) {
  auto computer = default_computer();
  for (std::size_t length : {0, 1, 100, 256}) {
    const std::vector<float> x(length, 1000.0f);
    std::size_t consumed = 99;
    EXPECT_TRUE(computer->compute(x, &consumed).empty()) << length;
    EXPECT_EQ(consumed, length);
    torch_feat_stream_t stream(computer);
    stream.push(x);
    EXPECT_EQ(stream.pull(true), 0) << length;
    EXPECT_EQ(stream.pending(), 0u);
    EXPECT_FLOAT_EQ(stream.processed_time(), length / 16000.0f);
  }
  EXPECT_EQ(computer->compute(std::vector<float>(257, 1000.0f)).size(), 2u);  // windows end at 461, 621 of 769
}

// Samples held back below the first threshold are scaled and pre-emphasised
// by the pass that takes them (otherwise the first rows come out 32768 times
// too large).
TEST(TorchFeat, SamplesBeforeTheFirstThresholdAreScaled) {
  auto computer = default_computer();
  const std::vector<float> signal = test::test_signal();
  const std::vector<float> part(signal.begin() + 500, signal.begin() + 1800);
  torch_feat_stream_t stream(computer);
  stream.push(std::span<const float>(part.data(), 600));
  EXPECT_EQ(stream.pull(false), 0);  // 600 <= 256 + 410
  EXPECT_EQ(stream.pending(), 600u);
  stream.push(std::span<const float>(part.data() + 600, 100));
  ASSERT_EQ(stream.pull(false), 4);  // 700 > 666: windows end at 461, 621, 781, 941 of 956 padded
  rows_t rows;
  collect(stream, rows);
  const rows_t whole = computer->compute(part);
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r], whole[r]) << r;
}

TEST(TorchFeat, FileOfOneSecondIsPaddedAtBothEnds) {
  auto computer = default_computer();
  EXPECT_EQ(computer->frame_length(), 410);
  EXPECT_EQ(computer->frame_step(), 160);
  const std::vector<float> x(16000, 0.0f);
  std::size_t consumed = 0;
  const rows_t rows = computer->compute(x, &consumed);
  EXPECT_EQ(consumed, 16512u);
  EXPECT_EQ(rows.size(), 101u);  // windows start at 51, 211, ..., 16051 and end before 16512
  const float silent = static_cast<float>(std::log(5.96e-8));
  EXPECT_NEAR(silent, -16.6356f, 1e-4);
  for (const auto& row : rows) {
    for (float v : row) ASSERT_EQ(v, silent);
  }
  torch_feat_stream_t stream(computer);
  stream.push(x);
  EXPECT_EQ(stream.pull(true), 101);
  EXPECT_FLOAT_EQ(stream.processed_time(), 1.032f);
}

TEST(TorchFeat, RefusesAWindowLongerThanTheFft) {
  const struct {
    const char* field;
    torch_feat_settings_t s;
  } cases[] = {
      {"window_len", {.window_len = 0.04f}},
      {"window_len", {.rate = 48000}},
      {"fft_size", {.fft_size = 384}},
      {"frame_shift", {.frame_shift = 0.0f}},
      {"frame_shift", {.frame_shift = 0.03f}},  // longer than the frame: frames would skip samples
      {"freq_band", {.band_high = 8001.0f}},
      {"num_filters", {.num_filters = -1}},
  };
  for (const auto& c : cases) {
    const std::string problem = c.s.Validate();
    EXPECT_NE(problem.find(c.field), std::string::npos) << c.s.ToString() << " -> " << problem;
    EXPECT_THROW(torch_feat_computer_t{c.s}, incorrect_use_exception) << c.s.ToString();
  }
  // A hop longer than the window is refused as unsupported, not as an error of the user's.
  const std::string longer = torch_feat_settings_t{.frame_shift = 0.03f}.Validate();
  EXPECT_NE(longer.find("steps longer than the window, which skip samples, are not supported"), std::string::npos)
      << longer;
}

}  // namespace
}  // namespace sonaro
