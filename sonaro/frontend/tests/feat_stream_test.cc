/*
 * Checks that cutting audio into chunks does not change the feature rows. push() adds samples,
 * pull() frames as many as fit and answers the number of rows, and row() gives access to them
 * until the caller moves on. Samples not yet consumed stay pending for the next pull, and reset()
 * forgets them together with the processed time.
 */
#include "sonaro/frontend/feat_stream.h"

#include <gtest/gtest.h>

#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

// Pushes the chunks with one pull after each and gathers the rows. The sizes must not add up to
// more than the signal, since the spans are cut without a check.
std::vector<std::vector<float>> stream_rows(feat_stream_t& stream, const std::vector<float>& signal,
                                            const std::vector<std::size_t>& sizes) {
  std::vector<std::vector<float>> rows;
  std::size_t done = 0;
  for (std::size_t s : sizes) {
    stream.push(std::span<const float>(signal.data() + done, s));
    done += s;
    const int n = stream.pull();
    EXPECT_EQ(n, stream.rows());
    // rows() covers the latest pull only, so its rows are copied out before the next push.
    for (int i = 0; i < n; ++i) rows.emplace_back(stream.row(i).begin(), stream.row(i).end());
  }
  return rows;
}

TEST(FeatStream, ChunksOfAnySizeEqualOneWholePass) {
  const std::vector<float> signal = test::test_signal();
  feat_settings_t energy_voicing;
  energy_voicing.flags = 3;
  energy_voicing.pitch_min = 50;
  feat_settings_t dct2;
  dct2.transform = feat_transform_t::dct2;
  dct2.lifter = 22.0f;
  // A 200-sample step and a 320-sample window, well short of the 512 FFT points, so the framing is
  // tried on sizes other than the default 160 and 410.
  const feat_settings_t short_window{.frame_shift = 0.0125f, .window_len = 0.02f, .fft_size = 512};
  for (const feat_settings_t& s : {feat_settings_t{}, energy_voicing, dct2, short_window}) {
    SCOPED_TRACE(s.ToString());
    // One const computer serves both the whole pass and the stream; what changes between pulls is
    // kept in the stream.
    auto computer = std::make_shared<const feat_computer_t>(s);
    std::size_t consumed = 0;
    const auto whole = computer->compute(signal, &consumed);
    ASSERT_GT(whole.size(), 30u);
    feat_stream_t stream(computer);
    for (unsigned seed : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(seed);
      const std::size_t fixed = seed == 0 ? 160 : 0;
      const auto sizes = test::chunk_sizes(signal.size(), fixed, seed);
      stream.reset();
      EXPECT_EQ(stream_rows(stream, signal, sizes), whole);
      // No sample is lost or counted twice: what the frames did not consume is still pending.
      EXPECT_EQ(stream.pending(), signal.size() - consumed);
      EXPECT_NEAR(stream.processed_time(), consumed / 16000.0, 1e-5);
    }
  }
}

TEST(FeatStream, LeftoverWaitsAndResetForgetsIt) {
  auto computer = std::make_shared<const feat_computer_t>(feat_settings_t{});
  feat_stream_t stream(computer);
  const std::vector<float> ones(410, 1000.0f);
  stream.push(std::span<const float>(ones.data(), 400));
  EXPECT_EQ(stream.pull(), 0);
  EXPECT_EQ(stream.pending(), 400u);
  stream.push(std::span<const float>(ones.data(), 10));
  EXPECT_EQ(stream.pull(), 1);
  // One frame consumes its step and not its window: 410 - 160 = 250 samples stay, because the next
  // frame overlaps this one.
  EXPECT_EQ(stream.pending(), 250u);
  EXPECT_FLOAT_EQ(stream.processed_time(), 0.01f);
  const std::vector<float> first(stream.row(0).begin(), stream.row(0).end());
  stream.reset();
  EXPECT_EQ(stream.pending(), 0u);
  EXPECT_EQ(stream.processed_time(), 0.0f);
  stream.push(ones);
  ASSERT_EQ(stream.pull(), 1);
  // The same 410 samples give the same row again, so none of the 250 pending samples survived the
  // reset.
  EXPECT_EQ(std::vector<float>(stream.row(0).begin(), stream.row(0).end()), first);
}

}  // namespace
}  // namespace sonaro
