// Vocos: the inverse transform against torch.istft (periodic Hann window,
// center=True, length=T*hop), the backbone and the whole vocoder against a
// PyTorch module of the same structure; data from
// tools/kolvar/make_vocoder_fixtures.py.

#include <cmath>

#include <gtest/gtest.h>

#include "allocation_probe.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/model/vocoder_factory.h"
#include "kolvar/model/vocos.h"
#include "model_dir_fixture.h"

namespace tts::model {
namespace {

using layers::Matrix;
using testing::error_of;
using testing::expect_near;
using testing::load_data;
using testing::scratch_model;
using testing::to_matrix;

// Members without braces, so a test can append more keys. The values match the vocos_small
// weights, and the cases below rely on an appended key winning over the same key here: a trailing
// "n_fft": 15 replaces 16.
constexpr char kSmall[] = R"("input_channels": 6, "dim": 8, "intermediate_dim": 12, "num_layers": 2,
  "kernel_size": 7, "n_fft": 16, "hop_length": 4, "overlap": 2)";

std::string config(const std::string& name, const std::string& rest) {
  return "{\"name\": \"" + name + "\", " + rest + "}";
}

TEST(ISTFTHeadTest, InverseTransformMatchesTorch) {
  io::ParameterDict data = load_data("istft.safetensors");
  // The width 8 plays no part here: istft() uses the bases and the window, never the output layer.
  // An n_fft of 16 makes the one-sided spectrum 16 / 2 + 1 = 9 bins wide.
  const ISTFTHead head(8, 16, 4, true);
  expect_near(head.istft(to_matrix(data.get("re")), to_matrix(data.get("im"))), to_matrix(data.get("audio")),
              2e-5f);
  // No frames is valid input and gives no samples, whereas the next two calls break the shape
  // rule: 8 columns instead of 9, then real and imaginary parts with different frame counts.
  EXPECT_EQ(head.istft(Matrix(0, 9), Matrix(0, 9)).rows(), 0);
  EXPECT_THROW(head.istft(Matrix::Zero(2, 8), Matrix::Zero(2, 8)), std::invalid_argument);
  EXPECT_THROW(head.istft(Matrix::Zero(2, 9), Matrix::Zero(3, 9)), std::invalid_argument);
}

TEST(ISTFTHeadTest, MagnitudesAreLimited) {
  const int n_fft = 16, bins = n_fft / 2 + 1;
  ISTFTHead head(2, n_fft, 4, true);
  // Zero weights: every frame's spectrum is the bias. DC magnitude logit 10
  // (exp above 100), every other bin far below one, all phases 0.
  std::vector<float> bias(n_fft + 2, 0.0f);
  // The 18 outputs are 9 log magnitudes followed by 9 phases. Here exp(10) is about 22026, which
  // the head must cut to 100.
  bias[0] = 10.0f;
  // exp(-30) is about 1e-13, far below the limit, so these bins must come through unclipped.
  for (int k = 1; k < bins; ++k) bias[k] = -30.0f;
  io::ParameterDict weights({{"head.out.weight", io::Tensor{std::vector<float>((n_fft + 2) * 2, 0.0f), {n_fft + 2, 2}}},
                             {"head.out.bias", io::Tensor{bias, {n_fft + 2}}}});
  head.load(weights);
  // With all phases 0 the cosine is 1 and the sine 0, so the expected real part equals the
  // magnitudes and the imaginary part stays zero.
  Matrix re = Matrix::Zero(3, bins), im = Matrix::Zero(3, bins);
  re.col(0).setConstant(100.0f);
  for (int k = 1; k < bins; ++k) re.col(k).setConstant(std::exp(-30.0f));
  // The random features cannot affect the result because the weight matrix is zero; only their
  // three rows matter, matching the three expected frames.
  expect_near(head.forward(Matrix::Random(3, 2)), head.istft(re, im), 1e-6f);
}

TEST(VocosTest, MatchesTorch) {
  const io::DirectoryModelReader reader(SONARO_TEST_DATA_DIR);
  const std::shared_ptr<AbstractVocoder> vocoder = create_vocoder(reader, "vocos_small");
  // The factory returns the abstract type, so the cast proves that the configured name selected
  // this class.
  ASSERT_NE(dynamic_cast<Vocos*>(vocoder.get()), nullptr);
  EXPECT_EQ(vocoder->hop_length(), 4);
  EXPECT_EQ(vocoder->mel_channels(), 6);
  io::ParameterDict data = load_data("vocos_small_io.safetensors");
  const Matrix mel = to_matrix(data.get("mel"));
  expect_near(vocoder->forward(mel), to_matrix(data.get("audio")), 2e-5f);

  // The backbone is also compared alone, so a mismatch in the audio can be traced to the backbone
  // or to the head. It is built with the same sizes as the fixture's configuration.
  VocosBackbone backbone(6, 8, 12, 2, std::nullopt, 7, "silu");
  const std::vector<char> bytes = reader.read("vocos_small/model.safetensors");
  io::ParameterDict weights = io::load_safetensors(bytes.data(), bytes.size());
  backbone.load(weights);
  expect_near(backbone.forward(mel), to_matrix(data.get("features")), 2e-5f);
}

TEST(VocosTest, ConfigurationTable) {
  // The expected text need only occur somewhere in the message; "ok" is what error_of yields when
  // nothing is thrown.
  struct Case { std::string config; std::string expected; };
  // Cases with two faults pin the order of the checks. An unsupported activation is reported
  // before an odd n_fft because the backbone is constructed before the head, and inside the head
  // "center" is examined before the parity of n_fft. Out-of-range numbers are reported first of
  // all, while the configuration is still being parsed.
  const Case cases[] = {
      {config("vocoder2", kSmall), "ok"},
      {config("vocoder2", std::string(kSmall) + R"(, "layer_scale_init_value": 0.5)"), "ok"},
      {config("vocoder2", std::string(kSmall) + R"(, "layer_scale_init_value": null)"), "ok"},
      {config("vocoder2", std::string(kSmall) + R"(, "layer_scale_init_value": "x")"), "type must be number"},
      {config("vocoder2", std::string(kSmall) + R"(, "act": "gelu")"), "Vocos only supports silu as activation function"},
      {config("vocoder2", std::string(kSmall) + R"(, "act": "gelu", "n_fft": 15)"),
       "Vocos only supports silu as activation function"},
      {config("vocoder2", std::string(kSmall) + R"(, "center": false, "n_fft": 15)"), "center must be true"},
      {config("vocoder2", std::string(kSmall) + R"(, "n_fft": 15)"), "n_fft must be even"},
      {config("vocoder2", std::string(kSmall) + R"(, "n_fft": null)"), "type must be number, but is null"},
      {config("vocoder2", std::string(kSmall) + R"(, "hop_length": 9)"), "hop_length must be between 1 and n_fft / 2"},
      {config("vocoder2", std::string(kSmall) + R"(, "kernel_size": 6)"), "kernel_size must be odd"},
      {config("vocoder2", std::string(kSmall) + R"(, "num_layers": 3)"), "Parameter not found."},
      // The head's output layer has n_fft + 2 columns, its bases n_fft^2 values.
      {config("vocoder2", std::string(kSmall) + R"(, "n_fft": 2147483646)"),
       "Invalid \"n_fft\" 2147483646: must be an integer from 2 to 32768."},
      {config("vocoder2", std::string(kSmall) + R"(, "n_fft": 46342)"), "Invalid \"n_fft\" 46342: must be an integer from 2 to 32768."},
      {config("vocoder2", std::string(kSmall) + R"(, "n_fft": 0)"), "Invalid \"n_fft\" 0: must be an integer from 2 to 32768."},
      {config("vocoder2", std::string(kSmall) + R"(, "n_fft": -4)"), "Invalid \"n_fft\" -4: must be an integer from 2 to 32768."},
      {config("vocoder2", std::string(kSmall) + R"(, "dim": 0)"), "Invalid \"dim\" 0: must be an integer from 1 to 8192."},
      {config("vocoder2", std::string(kSmall) + R"(, "input_channels": -6)"),
       "Invalid \"input_channels\" -6: must be an integer from 1 to 1024."},
      {config("vocoder2", std::string(kSmall) + R"(, "intermediate_dim": 0)"),
       "Invalid \"intermediate_dim\" 0: must be an integer from 1 to 32768."},
      {config("vocoder2", std::string(kSmall) + R"(, "num_layers": -1)"),
       "Invalid \"num_layers\" -1: must be an integer from 0 to 256."},
      {config("vocoder2", std::string(kSmall) + R"(, "kernel_size": -7)"),
       "Invalid \"kernel_size\" -7: must be an integer from 1 to 1023."},
      {config("vocoder2", std::string(kSmall) + R"(, "dim": 65536, "intermediate_dim": 65536)"),
       "Invalid \"dim\" 65536: must be an integer from 1 to 8192."},
      {config("vocoder2", std::string(kSmall) + R"(, "input_channels": 2147483647, "kernel_size": 2147483647)"),
       "Invalid \"input_channels\" 2147483647: must be an integer from 1 to 1024."},
      {config("vocoder2", std::string(kSmall) + R"(, "dim": 65536, "n_fft": 46340)"),
       "Invalid \"dim\" 65536: must be an integer from 1 to 8192."},
      {config("vocoder2", std::string(kSmall) + R"(, "overlap": 268435456)"),
       "Invalid \"overlap\" 268435456: must be an integer from 0 to 1000000."},
      {config("vocoder", kSmall), "Incompatible model name."},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "vocos" + std::to_string(n++);
    // Pairs the case's configuration with the vocos_small weights, in a directory of its own for
    // each case.
    const io::DirectoryModelReader reader = scratch_model(dir, c.config, "vocos_small");
    const std::string got = error_of([&] { Vocos::load(reader, dir); });
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.config << "\ngave: " << got;
  }
  // The head's own argument checks keep their standard kind.
  const io::DirectoryModelReader reader = scratch_model("vocos_center", config("vocoder2", std::string(kSmall) +
                                                                              R"(, "center": false)"), "vocos_small");
  // The constructor runs outside the try block in load_vocoder that turns parsing errors into
  // TTSException, so the head's exception reaches the caller with its type unchanged.
  EXPECT_THROW(Vocos::load(reader, "vocos_center"), std::invalid_argument);
}

// "num_layers" is a few bytes of configuration: blocks the weights do not
// hold must not be built before the first missing one is noticed.
TEST(VocosTest, LayerCountBeyondTheWeightsFailsBeforeBuildingTheBlocks) {
  const std::string dir = "vocos_many_layers";
  // 256 is the highest count the settings table accepts, so the range check lets it through and
  // the failure has to come from the loop that loads the blocks.
  const io::DirectoryModelReader reader =
      scratch_model(dir, config("vocoder2", std::string(kSmall) + R"(, "num_layers": 256)"), "vocos_small");
  // Counted only after the scratch model exists, so that its own allocations stay out of the
  // difference.
  const uint64_t before = testing::allocations_so_far();
  // Blocks 0 and 1 load normally; the loop stops at block 2, whose gamma is not in the file.
  EXPECT_EQ(error_of([&] { Vocos::load(reader, dir); }), "Parameter not found.");
  // The file's two blocks take some hundreds of allocations; 256 blocks, tens of thousands.
  EXPECT_LT(testing::allocations_so_far() - before, 20000u);
}

// "dim" sizes the layers the constructor builds: a width the weights file
// does not back is refused before any is allocated.
TEST(VocosTest, UnbackedWidthFailsBeforeAllocating) {
  // At 4096 the embedding alone would hold 4096 x 6 x 7 = 172032 weights, while 16 is merely twice
  // the file's width of 8. Both lie within the permitted range, so the comparison with the weights
  // file must refuse them.
  const int widths[] = {4096, 16};
  for (const int width : widths) {
    const std::string dir = "vocos_width_" + std::to_string(width);
    const io::DirectoryModelReader reader = scratch_model(
        dir, config("vocoder2", std::string(kSmall) + ", \"dim\": " + std::to_string(width)), "vocos_small");
    const uint64_t before = testing::large_allocations_so_far();
    const std::string error = error_of([&] { Vocos::load(reader, dir); });
    // Even the first layer must not have been built: the shape check comes between validation and
    // construction.
    EXPECT_EQ(testing::large_allocations_so_far() - before, 0u) << width;
    EXPECT_EQ(error, "Tensor shape mismatch in \"backbone.embed.weight\": the weights file holds [8,6,7], \"dim\" " +
                         std::to_string(width) + " makes [" + std::to_string(width) + ",6,7].");
  }
}

TEST(VocosTest, LayerScaleDoesNotChangeTheOutput) {
  io::ParameterDict data = load_data("vocos_small_io.safetensors");
  const io::DirectoryModelReader reader =
      scratch_model("vocos_scale", config("vocoder2", std::string(kSmall) + R"(, "layer_scale_init_value": 0.5)"),
                    "vocos_small");
  // The setting is parsed but the backbone ignores it. The scales come from the gamma tensors in
  // the file, so the reference audio still applies.
  expect_near(Vocos::load(reader, "vocos_scale")->forward(to_matrix(data.get("mel"))), to_matrix(data.get("audio")),
              2e-5f);
}

TEST(VocosTest, WithoutBlocksTheActivationIsNotExamined) {
  VocosConfig config;
  // This name is rejected as soon as there is one block; with num_layers at 0 nothing would use
  // it.
  config.act = "gelu";
  config.num_layers = 0;
  config.input_channels = 4;
  config.dim = 8;
  // Even but not a power of two, which dense bases permit; the hop of 256 stays below the limit of
  // 1022 / 2 = 511.
  config.n_fft = 1022;
  config.hop_length = 256;
  EXPECT_NO_THROW(Vocos{config});
}

TEST(VocosTest, OnlyTheNameBuildsTheDefaultNetwork) {
  // Default widths (128 mel channels, 512 wide) cannot take the small weights.
  const io::DirectoryModelReader reader = scratch_model("vocos_defaults", R"({"name": "vocoder2"})", "vocos_small");
  // Absent keys keep the defaults of VocosConfig, which pass validation. The load then stops at
  // the embedding comparison, before any layer is constructed.
  EXPECT_EQ(error_of([&] { Vocos::load(reader, "vocos_defaults"); }),
            "Tensor shape mismatch in \"backbone.embed.weight\": the weights file holds [8,6,7], \"dim\" 512 makes "
            "[512,128,3].");
}

TEST(VocosTest, BasesWaitForTheWeights) {
  // Bases of 2 x 8192^2 floats (512 MB) for a head whose weights the file lacks.
  const io::DirectoryModelReader reader =
      scratch_model("vocos_wide_fft", config("vocoder2", std::string(kSmall) + R"(, "n_fft": 8192)"), "vocos_small");
  const int64_t before = testing::peak_resident_bytes();
  // n_fft does not affect the embedding's shape, so the early comparison passes and the head's
  // output layer is the first to disagree: 16 + 2 = 18 values in the file against 8192 + 2 = 8194.
  EXPECT_EQ(error_of([&] { Vocos::load(reader, "vocos_wide_fft"); }), "Tensor shape mismatch [8,18] != [8,8194].");
  // The limit of 200 MB lies well below the 512 MB of the bases, so building them before the
  // weights are bound would fail here.
  EXPECT_LT(testing::peak_resident_bytes() - before, int64_t{200} << 20);
  // A head that leaves its bases to load() has none before it.
  EXPECT_THROW(ISTFTHead(8, 16, 4, true, ISTFTHead::BasesOnLoad{}).istft(Matrix(1, 9), Matrix(1, 9)),
               std::logic_error);
}

TEST(VocosTest, MissingGammaIsReported) {
  const std::vector<char> bytes = io::DirectoryModelReader(SONARO_TEST_DATA_DIR).read("vocos_small/model.safetensors");
  io::ParameterDict full = io::load_safetensors(bytes.data(), bytes.size());
  VocosConfig config;
  config.input_channels = 6;
  config.dim = 8;
  config.intermediate_dim = 12;
  config.num_layers = 2;
  config.kernel_size = 7;
  config.n_fft = 16;
  config.hop_length = 4;
  // Every tensor of the file, and all of them but block 1's scale.
  std::vector<std::string> names = {"backbone.embed.weight", "backbone.embed.bias", "backbone.norm.weight",
                                    "backbone.norm.bias", "backbone.final_layer_norm.weight",
                                    "backbone.final_layer_norm.bias", "head.out.weight", "head.out.bias"};
  // Nine tensors for each of two blocks join the eight above, 26 in all.
  for (const char* block : {"backbone.convnext.0.", "backbone.convnext.1."}) {
    for (const char* part : {"dwconv.weight", "dwconv.bias", "norm.weight", "norm.bias", "pwconv1.weight",
                             "pwconv1.bias", "pwconv2.weight", "pwconv2.bias", "gamma"}) {
      names.push_back(std::string(block) + part);
    }
  }
  // Builds a new dictionary on every call, because loading records which tensors were used and the
  // two loads must not share that record.
  const auto dictionary = [&](const std::string& left_out) {
    std::unordered_map<std::string, io::Tensor> map;
    for (const std::string& name : names) {
      if (name != left_out) map[name] = full.get(name);
    }
    return io::ParameterDict(std::move(map));
  };
  io::ParameterDict complete = dictionary("");
  io::ParameterDict without_gamma = dictionary("backbone.convnext.1.gamma");
  // One object serves both loads: the backbone discards its old blocks at the start of each, so
  // the second cannot succeed on blocks left from the first.
  Vocos vocos(config);
  EXPECT_EQ(error_of([&] { vocos.load_weights(complete); }), "ok");
  // Shows that the list holds no name the layers do not ask for.
  EXPECT_TRUE(complete.all_used());
  // Block 0 is built and loaded; block 1 is refused by the search for its gamma, before it is
  // built.
  EXPECT_EQ(error_of([&] { vocos.load_weights(without_gamma); }), "Parameter not found.");
}

}  // namespace
}  // namespace tts::model
