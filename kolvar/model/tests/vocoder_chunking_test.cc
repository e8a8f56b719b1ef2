// Chunked inference with a stub network whose every sample tells which input
// frame and position made it, so the seams can be checked by hand.

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/layers/hann_window.h"
#include "kolvar/model/abstract_vocoder.h"

namespace tts::model {
namespace {

using layers::Matrix;

// Sample j of frame f is mel(f, 0) + j / 1000: hop_length samples a frame.
class StubVocoder : public AbstractVocoder {
 public:
  StubVocoder(int overlap, int hop) : AbstractVocoder(overlap, hop) {}
  // Only channel 0 is read, and each frame is rendered without looking at its neighbours. Frame 11
  // at hop 2 gives 11.000 and 11.001 wherever it stands in the input, so a frame synthesised twice
  // gives the same samples both times.
  Matrix forward(const Matrix& mel) const override {
    Matrix out(mel.rows() * hop_length(), 1);
    for (Eigen::Index f = 0; f < mel.rows(); ++f) {
      for (int j = 0; j < hop_length(); ++j) out(f * hop_length() + j, 0) = mel(f, 0) + j / 1000.0f;
    }
    return out;
  }
  int mel_channels() const override { return 2; }
};

// Frames numbered from `first`, two channels.
Matrix frames(int first, int count) {
  Matrix m(count, 2);
  for (int i = 0; i < count; ++i) m.row(i) << float(first + i), -1.0f;
  return m;
}

// A first chunk holds back h = overlap x hop samples, and the last one releases them. For overlap
// 2, hop 4 and chunks 5, 3, 2, 6, h is 8 and the outputs are 12, 12, 8 and 32 samples: 64, or 16
// frames x 4. The case ending in 0 frames still emits its 8 held samples.
TEST(VocoderChunkingTest, EmittedLengthsAddUpToTheSentence) {
  struct Case { int overlap, hop; std::vector<int> chunks; };
  const Case cases[] = {
      {2, 4, {5, 3, 2, 6}}, {1, 2, {1, 1, 1}}, {0, 3, {4, 4}}, {3, 1, {3, 5}}, {2, 4, {2, 2, 0}},
  };
  for (const Case& c : cases) {
    StubVocoder vocoder(c.overlap, c.hop);
    VocoderState state;
    const int h = c.overlap * c.hop;
    // `first` numbers the next chunk's frames and so doubles as the count of frames fed so far.
    int first = 0, total = 0;
    for (size_t k = 0; k < c.chunks.size(); ++k) {
      const bool last = k + 1 == c.chunks.size();
      Matrix out;
      vocoder.infer(out, frames(first, c.chunks[k]), state, last);
      int expected = c.chunks[k] * c.hop;
      if (k == 0) expected -= h;
      if (last) expected += h;
      EXPECT_EQ(out.rows(), expected) << "chunk " << k;
      first += c.chunks[k];
      total += static_cast<int>(out.rows());
    }
    EXPECT_EQ(total, first * c.hop);
  }
}

TEST(VocoderChunkingTest, OneChunkSentenceIsTheNetworkOutput) {
  StubVocoder vocoder(2, 3);
  VocoderState state;
  Matrix out;
  const Matrix mel = frames(4, 3);
  // The flag 7 ends the sentence just as 1 does: all 9 samples come out and none is held back.
  EXPECT_EQ(vocoder.infer(out, mel, state, 7), vocoder.forward(mel));
  // Ending the sentence does not clear the flag, so the next sentence needs a new state.
  EXPECT_EQ(state.has_previous, 1);
}

TEST(VocoderChunkingTest, SeamIsCrossFadedUnderTheHannWindow) {
  const int overlap = 2, hop = 3, h = overlap * hop;
  StubVocoder vocoder(overlap, hop);
  // Twelve points, symmetric, with zeros at both ends. The first half fades the new samples in and
  // the second fades the held ones out.
  const layers::Vector w = layers::hann_window(2 * h, false);
  VocoderState state;
  Matrix first, second;
  vocoder.infer(first, frames(0, 4), state, 0);
  const Matrix held = vocoder.forward(frames(0, 4)).bottomRows(h);
  EXPECT_EQ(state.tail, held);
  // The last two input frames are kept as well as their samples, because the next call runs the
  // network on them again ahead of its own frames.
  EXPECT_EQ(state.prev_mel, frames(2, 2));
  vocoder.infer(second, frames(4, 3), state, 1);
  // The re-synthesised frames 2 and 3 open the second output.
  const Matrix fresh = vocoder.forward(frames(2, 5));
  ASSERT_EQ(second.rows(), 3 * hop + h);
  for (int i = 0; i < h; ++i) {
    // The held samples start at weight h - 1, not h, so they use w[5] to w[10] and the closing
    // zero w[11] is not reached.
    EXPECT_FLOAT_EQ(second(i, 0), w[i] * fresh(i, 0) + w[h - 1 + i] * held(i, 0)) << i;
  }
  EXPECT_EQ(second.bottomRows(3 * hop), fresh.bottomRows(3 * hop));
  // The final chunk leaves the carry-over as the chunk before stored it.
  EXPECT_EQ(state.has_previous, 1);
  EXPECT_EQ(state.tail, held);
  EXPECT_EQ(state.prev_mel, frames(2, 2));
}

TEST(VocoderChunkingTest, OverlapOneHopTwoWeights) {
  StubVocoder vocoder(1, 2);  // window [0, 0.75, 0.75, 0]
  VocoderState state;
  Matrix a, b;
  vocoder.infer(a, frames(10, 2), state, 0);  // held back: 11.000, 11.001
  ASSERT_EQ(a.rows(), 2);
  vocoder.infer(b, frames(20, 1), state, 1);  // network sees frames 11, 20
  ASSERT_EQ(b.rows(), 4);
  EXPECT_FLOAT_EQ(b(0, 0), 0.0f * 11.0f + 0.75f * 11.0f);
  // At hop 2 the two weights are 0.75 each, so this sample comes to 1.5 x 11.001, while the one
  // before it gets 0.75 x 11.
  EXPECT_FLOAT_EQ(b(1, 0), 0.75f * 11.001f + 0.75f * 11.001f);
  EXPECT_FLOAT_EQ(b(2, 0), 20.0f);
}

TEST(VocoderChunkingTest, OverlapZeroConcatenates) {
  StubVocoder vocoder(0, 3);
  VocoderState state;
  Matrix a, b;
  vocoder.infer(a, frames(0, 2), state, 0);
  vocoder.infer(b, frames(2, 2), state, 1);
  Matrix joined(a.rows() + b.rows(), 1);
  joined << a, b;
  // Without overlap nothing is held or blended, so two outputs of 6 samples line up as the 12 of a
  // single pass.
  EXPECT_EQ(joined, vocoder.forward(frames(0, 4)));
}

TEST(VocoderChunkingTest, NonFinalChunkShorterThanOverlapIsRefused) {
  StubVocoder vocoder(3, 2);
  VocoderState state;
  Matrix out;
  EXPECT_THROW(vocoder.infer(out, frames(0, 2), state, 0), TTSException);
  // The refusal comes before the state is touched, which lets the next call use it as the start of
  // a sentence.
  EXPECT_EQ(state.has_previous, 0);
  EXPECT_NO_THROW(vocoder.infer(out, frames(0, 2), state, 1));  // a short final chunk is fine
  EXPECT_THROW(vocoder.check_chunk_frames(2), TTSException);
  // A chunk of exactly the overlap is long enough, since it can fill the whole carry-over.
  EXPECT_NO_THROW(vocoder.check_chunk_frames(3));
}

}  // namespace
}  // namespace tts::model
