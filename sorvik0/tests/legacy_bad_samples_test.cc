// The legacy component's stream with samples no sound source gives: heard
// as the mended stream (see sonaro/engine/tests/bad_sample_streams.h).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonaro/engine/tests/bad_sample_streams.h"

namespace {

using sonaro::testing::kInf;
using sonaro::testing::kNan;

// Ends in a slash because the file names are appended directly.
const std::string kBadSampleRecordings = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/test/";
const std::string kLegacyArchive = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-legacy/numbers.zarc";

TEST(LegacyBadSamples, OneBadSampleLeavesTheRestOfTheStreamHeard) {
  const std::vector<float> audio =
      sonaro::testing::two_utterances(kBadSampleRecordings + "te00000.wav", kBadSampleRecordings + "te00020.wav");
  // The cases below place bad samples at 10000 and 36000, so a shorter recording would leave those
  // positions outside the audio.
  ASSERT_GT(audio.size(), 60000u);
  // Each case pairs a bad value with its replacement in the stream it is compared to: NaN and
  // infinity count as 0, while the finite 1e30 counts as 32767, the largest 16-bit sample. The
  // last case repeats the fault through the whole stream instead of at one place.
  sonaro::testing::expect_bad_samples_heard_as_mended(4, kLegacyArchive, "stream_pipeline", audio,
                                                      {{"NaN in the pause", kNan, 0.0f, 36000, 0},
                                                       {"1e30 first", 1e30f, 32767.0f, 0, 0},
                                                       {"+inf in speech", kInf, 0.0f, 10000, 0},
                                                       {"every 100th sample NaN", kNan, 0.0f, 0, 100}});
}

}  // namespace
