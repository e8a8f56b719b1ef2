// HiFi-GAN against a PyTorch generator of the same structure (ups [5, 5, 4],
// kernels [11, 11, 8], hop 100); data from tools/kolvar/make_vocoder_fixtures.py.

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/model/hifi.h"
#include "kolvar/model/vocoder_factory.h"
#include "model_dir_fixture.h"

namespace tts::model {
namespace {

using testing::error_of;
using testing::scratch_model;

constexpr char kSmallHifi[] = R"("upsample_initial_channel": 16, "prenet_channels": 6, "ups": [5, 5, 4],
  "upsample_kernel_sizes": [11, 11, 8], "resblock_kernel_sizes": [3, 5],
  "resblock_dilation_sizes": [[1, 3], [1, 2]], "lrelu_slope": 0.2)";

std::string hifi_config(const std::string& name, const std::string& rest) {
  return "{\"name\": \"" + name + "\", " + rest + "}";
}

TEST(HIFITest, MatchesTorchThroughTheFactory) {
  const io::DirectoryModelReader reader(SONARO_TEST_DATA_DIR);
  const std::shared_ptr<AbstractVocoder> vocoder = create_vocoder(reader, "hifi_small");
  ASSERT_NE(dynamic_cast<HIFI*>(vocoder.get()), nullptr);
  EXPECT_EQ(vocoder->hop_length(), 100);
  EXPECT_EQ(vocoder->overlap(), 1);
  EXPECT_EQ(vocoder->mel_channels(), 6);
  io::ParameterDict io = testing::load_data("hifi_small_io.safetensors");
  const layers::Matrix mel = testing::to_matrix(io.get("mel"));
  const layers::Matrix audio = vocoder->forward(mel);
  EXPECT_EQ(audio.rows(), 100 * mel.rows());
  testing::expect_near(audio, testing::to_matrix(io.get("audio")), 2e-5f);
}

TEST(HIFITest, DefaultsAndShapes) {
  const HIFI defaults{HIFIConfig{}};
  EXPECT_EQ(defaults.hop_length(), 256);
  EXPECT_EQ(defaults.overlap(), 2);
  EXPECT_EQ(defaults.mel_channels(), 80);
}

TEST(HIFITest, ConfigurationErrors) {
  struct Case { std::string config; std::string expected; };
  const Case cases[] = {
      {hifi_config("vocoder", kSmallHifi), "ok"},
      {hifi_config("vocoder", std::string(kSmallHifi) + R"(, "overlap": null)"), "type must be number, but is null"},
      {hifi_config("vocoder", std::string(kSmallHifi) + R"(, "ups": "8")"), "type must be array, but is string"},
      {hifi_config("vocoder2", kSmallHifi), "Incompatible model name."},
      {hifi_config("vocoder", R"("upsample_initial_channel": 16, "prenet_channels": 6, "ups": [5, 5, 4],
        "upsample_kernel_sizes": [11, 11], "resblock_kernel_sizes": [3], "resblock_dilation_sizes": [[1]])"),
       "HiFi-GAN \"ups\" and \"upsample_kernel_sizes\" differ in length."},
      {hifi_config("vocoder", R"("upsample_initial_channel": 16, "prenet_channels": 6, "ups": [5],
        "upsample_kernel_sizes": [11], "resblock_kernel_sizes": [], "resblock_dilation_sizes": [])"),
       "HiFi-GAN has no residual blocks."},
      {hifi_config("vocoder", R"("upsample_initial_channel": 16, "prenet_channels": 6, "ups": [5],
        "upsample_kernel_sizes": [11], "resblock_kernel_sizes": [3, 5], "resblock_dilation_sizes": [[1]])"),
       "HiFi-GAN \"resblock_kernel_sizes\" and \"resblock_dilation_sizes\" differ in length."},
      // Same structure, weights of another width.
      {hifi_config("vocoder", R"("upsample_initial_channel": 16, "prenet_channels": 8, "ups": [5, 5, 4],
        "upsample_kernel_sizes": [11, 11, 8], "resblock_kernel_sizes": [3, 5],
        "resblock_dilation_sizes": [[1, 3], [1, 2]])"), "Tensor shape mismatch."},
      // One dilation more than the file holds.
      {hifi_config("vocoder", R"("upsample_initial_channel": 16, "prenet_channels": 6, "ups": [5, 5, 4],
        "upsample_kernel_sizes": [11, 11, 8], "resblock_kernel_sizes": [3, 5],
        "resblock_dilation_sizes": [[1, 3, 5], [1, 2]])"), "Parameter not found."},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "hifi" + std::to_string(n++);
    const io::DirectoryModelReader reader = scratch_model(dir, c.config, "hifi_small");
    const std::string got = error_of([&] { HIFI::load(reader, dir); });
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.config << "\ngave: " << got;
  }
}

TEST(HIFITest, LoaderErrorsAreEngineErrors) {
  const io::DirectoryModelReader reader = scratch_model("bad_type", hifi_config("vocoder", R"("overlap": "2")"), "");
  EXPECT_THROW(HIFI::load(reader, "bad_type"), TTSException);
}

TEST(VocoderFactoryTest, NamesAreExact) {
  struct Case { std::string config; std::string expected; };
  const Case cases[] = {
      {R"({"name": "Vocoder"})", "Unsupported vocoder"},
      {R"({"name": "vocoder "})", "Unsupported vocoder"},
      {R"({"other": 1})", "Unsupported vocoder"},
      {R"({"name": null})", "Unsupported vocoder"},
      {R"([1, 2])", "Unsupported vocoder"},
      {R"({"name": 3})", "type must be string"},
      {R"({"name": )", "parse error"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "factory" + std::to_string(n++);
    const io::DirectoryModelReader reader = scratch_model(dir, c.config, "");
    std::string got = "ok";
    try {
      create_vocoder(reader, dir);
    } catch (const TTSException& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.config << " gave " << got;
  }
  EXPECT_THROW(create_vocoder(io::DirectoryModelReader("."), "nowhere"), std::runtime_error);
}

}  // namespace
}  // namespace tts::model
