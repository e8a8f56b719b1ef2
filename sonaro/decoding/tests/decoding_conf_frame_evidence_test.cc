// The per-frame evidence of the acoustic-model confidence: each frame's row
// is turned into posteriors once per utterance, and rows the kernel leaves
// alone get the plain sum of exponentials.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "sonaro/decoding/conf_frame_evidence.h"

namespace sonaro {
namespace {

int kernel_rows = 0;

// Counts the rows it is given; refuses a row whose first value is above 50
// (standing in for the real kernel's range).
bool counting_kernel(const float* in, long n, float* out) {
  ++kernel_rows;
  if (n > 0 && in[0] > 50.0f) return false;
  double sum = 0.0;
  for (long j = 0; j < n; ++j) sum += std::exp(static_cast<double>(in[j]));
  for (long j = 0; j < n; ++j) out[j] = static_cast<float>(std::exp(static_cast<double>(in[j])) / sum);
  return true;
}

std::shared_ptr<frame_data_t> frame(std::vector<float> scores) {
  auto f = std::make_shared<frame_data_t>();
  f->scores = std::move(scores);
  return f;
}

decoder_trace_t trace_of(const std::vector<std::shared_ptr<frame_data_t>>& frames, size_t n) {
  decoder_trace_t t;
  t.frames.assign(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n));
  return t;
}

TEST(ConfFrameEvidence, EachFrameOnceWhileTheTraceGrows) {
  std::vector<std::shared_ptr<frame_data_t>> frames;
  for (int i = 0; i < 40; ++i) frames.push_back(frame({std::log(0.5f), std::log(0.25f), std::log(0.25f)}));
  conf_frame_evidence_t e(&counting_kernel);
  kernel_rows = 0;
  EXPECT_FALSE(e.follow(trace_of(frames, 10), 8));  // the first message starts the utterance
  EXPECT_EQ(kernel_rows, 8);
  EXPECT_TRUE(e.follow(trace_of(frames, 20), 15));
  EXPECT_TRUE(e.follow(trace_of(frames, 20), 12));  // an end further back computes nothing
  const decoder_trace_t whole = trace_of(frames, 40);
  EXPECT_TRUE(e.follow(whole, 100));  // at most the trace
  EXPECT_EQ(kernel_rows, 40);
  EXPECT_EQ(e.width(), 3u);
  EXPECT_FLOAT_EQ(e.posteriors(whole, 39)[0], 0.5f);
  EXPECT_EQ(e.argmax(whole, 39), 0);

  // Another utterance: other frames, counted afresh.
  std::vector<std::shared_ptr<frame_data_t>> next;
  for (int i = 0; i < 5; ++i) next.push_back(frame({0.0f, 1.0f}));
  EXPECT_FALSE(e.follow(trace_of(next, 5), 5));
  EXPECT_EQ(kernel_rows, 45);
  EXPECT_EQ(e.width(), 2u);
  EXPECT_EQ(e.argmax(trace_of(next, 5), 4), 1);
  // The same length again but a frame replaced at its end: not a continuation.
  next[4] = frame({1.0f, 0.0f});
  EXPECT_FALSE(e.follow(trace_of(next, 5), 5));
  EXPECT_EQ(e.argmax(trace_of(next, 5), 4), 0);
  e.clear();
  EXPECT_FALSE(e.follow(trace_of(next, 5), 1));
}

TEST(ConfFrameEvidence, RowsOfOtherWidthsAndRefusedRows) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::shared_ptr<frame_data_t>> frames = {
      frame({0.0f, 0.0f, 0.0f, 0.0f}),              // sets the width: 4
      frame({std::log(0.2f), std::log(0.8f)}),      // shorter: zeros after it
      frame({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, std::log(9.0f)}),  // longer: over the whole row
      frame({}),                                    // none: all zero, arg-max 0
      frame({100.0f, 0.0f, 1.0f, 2.0f}),            // refused; exp(100) overflows
      frame({60.0f, 60.0f, -inf, 59.0f}),           // refused; finite sum
  };
  conf_frame_evidence_t e(&counting_kernel);
  const decoder_trace_t t = trace_of(frames, frames.size());
  e.follow(t, frames.size());
  ASSERT_EQ(e.width(), 4u);
  auto near = [&](size_t k, std::vector<float> want) {
    for (size_t j = 0; j < want.size(); ++j) EXPECT_NEAR(e.posteriors(t, k)[j], want[j], 1e-6f) << k << " " << j;
  };
  near(0, {0.25f, 0.25f, 0.25f, 0.25f});
  near(1, {0.2f, 0.8f, 0.0f, 0.0f});
  near(2, {1.0f / 16, 1.0f / 16, 1.0f / 16, 1.0f / 16});
  EXPECT_EQ(e.argmax(t, 2), 7);
  near(3, {0.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(e.argmax(t, 3), 0);
  near(4, {0.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(e.argmax(t, 4), 0);
  const double s = 2.0 * std::exp(60.0) + std::exp(59.0);
  near(5, {static_cast<float>(std::exp(60.0) / s), static_cast<float>(std::exp(60.0) / s), 0.0f,
           static_cast<float>(std::exp(59.0) / s)});
}

// A trace that settles as it grows: the frames below its settled part are
// asked for again only by a path followed afresh, and must come back as
// they were, rows of every kind (shorter, longer, refused) included.
TEST(ConfFrameEvidence, FramesBelowTheSettledPartComeBackAsTheyWere) {
  const std::vector<std::vector<float>> kinds = {
      {0.1f, 0.7f, -0.3f}, {std::log(0.2f), std::log(0.8f)}, {0.0f, 0.5f, 0.0f, 2.0f}, {}, {80.0f, 0.0f, 1.0f}};
  std::vector<std::shared_ptr<frame_data_t>> frames;
  for (int i = 0; i < 300; ++i) {
    std::vector<float> row = kinds[static_cast<size_t>(i * 7 % 5)];
    for (float& v : row) v += 0.01f * static_cast<float>(i % 13);
    frames.push_back(frame(std::move(row)));
  }
  const decoder_trace_t whole = trace_of(frames, frames.size());
  conf_frame_evidence_t kept(&counting_kernel);
  kept.follow(whole, frames.size());

  struct step_t {
    size_t frames, ready, settled;
  };
  const std::vector<step_t> steps = {
      {10, 8, 0}, {40, 30, 2}, {80, 70, 60}, {81, 81, 80}, {150, 100, 90}, {220, 219, 150}, {300, 300, 299}};
  conf_frame_evidence_t settling(&counting_kernel);
  for (const step_t& s : steps) {
    decoder_trace_t t = trace_of(frames, s.frames);
    t.settled_frames = s.settled;
    settling.follow(t, s.ready);
    for (size_t k = 0; k < s.ready; ++k) {
      ASSERT_EQ(settling.argmax(t, k), kept.argmax(whole, k)) << s.frames << " " << k;
      for (size_t j = 0; j < kept.width(); ++j) {
        ASSERT_EQ(settling.posteriors(t, k)[j], kept.posteriors(whole, k)[j]) << s.frames << " " << k << " " << j;
      }
    }
  }
}

}  // namespace
}  // namespace sonaro
