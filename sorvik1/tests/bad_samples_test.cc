// Streams of the committed model with samples no sound source gives, through
// the engine kinds the component uses: every push succeeds, and the rest of
// the stream is heard as if each bad sample had been mended on the way in.
// (Not among the engine's tests, whose fake language models replace the
// real creator for the whole program.)

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/engine_status.h"
#include "sonaro/engine/tests/bad_sample_streams.h"
#include "sonaro/engine/tests/numbers_stream_audio.h"

namespace sonaro_sdk {
namespace {

using sonaro::testing::kInf;
using sonaro::testing::kNan;

const std::string kArchive = sonaro::testing::kNumbersModelDir + "/numbers.zarc";
const std::string kTest = sonaro::testing::kNumbersModelDir + "/test/";

std::vector<float> two_recordings() {
  return sonaro::testing::two_utterances(kTest + "te00000.wav", kTest + "te00020.wav");
}

// The pause starts after the first recording (29,000 samples).
const std::vector<sonaro::testing::bad_samples_t> kFewCases = {
    {"NaN in the pause", kNan, 0.0f, 36000, 0},
    {"1e30 first", 1e30f, 32767.0f, 0, 0},
    {"every 100th sample NaN", kNan, 0.0f, 0, 100},
};

TEST(BadSamples, OneBadSampleLeavesTheRestOfTheStreamHeardInEveryPipeline) {
  const std::vector<float> audio = two_recordings();
  ASSERT_GT(audio.size(), 60000u);
  std::vector<sonaro::testing::bad_samples_t> all = kFewCases;
  all.push_back({"+inf in speech", kInf, 0.0f, 10000, 0});
  all.push_back({"-inf in the pause", -kInf, 0.0f, 40000, 0});
  all.push_back({"-1e30 in speech", -1e30f, -32768.0f, 50000, 0});
  sonaro::testing::expect_bad_samples_heard_as_mended(4, kArchive, "pipeline", audio, all);
  for (const char* pipeline : {"itn_pipeline", "itn_nn_pipeline", "vad_pipeline"}) {
    sonaro::testing::expect_bad_samples_heard_as_mended(4, kArchive, pipeline, audio, kFewCases);
  }
}

// The single engine recognises on the pushing thread: its own push path.
TEST(BadSamples, TheSingleEnginesPushesAreMendedToo) {
  sonaro::testing::expect_bad_samples_heard_as_mended(1, kArchive, "pipeline", two_recordings(), kFewCases);
}

TEST(BadSamples, AOneShotBufferIsMended) {
  const std::vector<float> audio = two_recordings();
  const auto finals = [&](const std::vector<float>& samples) {
    sonaro::log_t::instance().level = 0;
    auto client = std::make_shared<sonaro::testing::final_texts_client_t>();
    auto engine = create_asr_engine(4);
    EXPECT_EQ(engine->initialize(kArchive, 1, client), ENGINE_OK);
    int id = 0;
    request_t request{{"pipeline_name", "file_pipeline"}};
    EXPECT_EQ(engine->recognize_buffer(&id, samples, request), ENGINE_OK);
    EXPECT_EQ(engine->wait_task(id), ENGINE_OK);
    engine->release();
    sonaro::log_t::instance().level = 2;
    return client->finals();
  };
  const std::vector<std::string> clean = finals(audio);
  ASSERT_FALSE(clean.empty());
  for (const auto& c : kFewCases) {
    EXPECT_EQ(finals(sonaro::testing::with_samples(audio, c, c.value)),
              finals(sonaro::testing::with_samples(audio, c, c.heard)))
        << c.name;
  }
}

}  // namespace
}  // namespace sonaro_sdk
