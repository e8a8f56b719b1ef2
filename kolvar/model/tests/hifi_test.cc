// HiFi-GAN against a PyTorch generator of the same structure (ups [5, 5, 4],
// kernels [11, 11, 8], hop 100); data from tools/kolvar/make_vocoder_fixtures.py.

#include <gtest/gtest.h>

#include "allocation_probe.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/model/hifi.h"
#include "kolvar/model/vocoder_factory.h"
#include "model_dir_fixture.h"

namespace tts::model {
namespace {

using testing::error_of;
using testing::scratch_model;

// The inside of a JSON object, without braces or name, so that cases can append further keys. The
// hop is the product of the rates: 5 x 5 x 4 = 100.
constexpr char kSmallHifi[] = R"("upsample_initial_channel": 16, "prenet_channels": 6, "ups": [5, 5, 4],
  "upsample_kernel_sizes": [11, 11, 8], "resblock_kernel_sizes": [3, 5],
  "resblock_dilation_sizes": [[1, 3], [1, 2]], "lrelu_slope": 0.2)";

// rest must not be empty, because a comma always precedes it.
std::string hifi_config(const std::string& name, const std::string& rest) {
  return "{\"name\": \"" + name + "\", " + rest + "}";
}

// The small generator with some of its keys replaced (the later of two equal
// keys wins).
std::string small_hifi_with(const std::string& changes) {
  return hifi_config("vocoder", std::string(kSmallHifi) + ", " + changes);
}

TEST(HIFITest, MatchesTorchThroughTheFactory) {
  const io::DirectoryModelReader reader(SONARO_TEST_DATA_DIR);
  const std::shared_ptr<AbstractVocoder> vocoder = create_vocoder(reader, "hifi_small");
  // The factory returns the base class, so the cast is what shows that it chose HIFI. It is an
  // ASSERT because the lines below dereference the pointer.
  ASSERT_NE(dynamic_cast<HIFI*>(vocoder.get()), nullptr);
  EXPECT_EQ(vocoder->hop_length(), 100);
  EXPECT_EQ(vocoder->overlap(), 1);
  EXPECT_EQ(vocoder->mel_channels(), 6);
  io::ParameterDict io = testing::load_data("hifi_small_io.safetensors");
  const layers::Matrix mel = testing::to_matrix(io.get("mel"));
  const layers::Matrix audio = vocoder->forward(mel);
  // Each mel frame becomes one hop of samples, one per row: 7 frames would give 700 rows.
  EXPECT_EQ(audio.rows(), 100 * mel.rows());
  // Two implementations round floats differently, so the audio is compared within a tolerance and
  // not bit for bit.
  testing::expect_near(audio, testing::to_matrix(io.get("audio")), 2e-5f);
}

// Builds the network from a default configuration, with neither a reader nor a weights file, and
// pins the values that follow from those defaults.
TEST(HIFITest, DefaultsAndShapes) {
  const HIFI defaults{HIFIConfig{}};
  EXPECT_EQ(defaults.hop_length(), 256);
  EXPECT_EQ(defaults.overlap(), 2);
  EXPECT_EQ(defaults.mel_channels(), 80);
}

TEST(HIFITest, ConfigurationErrors) {
  // expected only has to occur somewhere in the message, so a case can quote just the telling part
  // of a longer JSON error. "ok" stands for a load that did not throw.
  struct Case { std::string config; std::string expected; };
  // The first case is the unchanged configuration; its success shows that the later failures come
  // from the altered keys. Range, parity and length errors are expected in the settings' own
  // words, while the cases whose values are acceptable in themselves fail later, against the
  // tensors of the hifi_small weights.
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
      // An even residual kernel shortens what the block adds to its input.
      {small_hifi_with(R"("resblock_kernel_sizes": [4, 5])"),
       "Invalid \"resblock_kernel_sizes\" 4: must be odd and positive."},
      {small_hifi_with(R"("resblock_kernel_sizes": [3, -5])"),
       "Invalid \"resblock_kernel_sizes\" -5: must be an integer from 1 to 1023."},
      {small_hifi_with(R"("resblock_dilation_sizes": [[1, 0], [1, 2]])"),
       "Invalid \"resblock_dilation_sizes\" 0: must be an integer from 1 to 1024."},
      // Dilations that would once overflow the padding are past their range.
      {small_hifi_with(R"("resblock_dilation_sizes": [[1, 1073741824], [1, 2]])"),
       "Invalid \"resblock_dilation_sizes\" 1073741824: must be an integer from 1 to 1024."},
      {small_hifi_with(R"("resblock_dilation_sizes": [[1, 3], [268435456, 2]])"),
       "Invalid \"resblock_dilation_sizes\" 268435456: must be an integer from 1 to 1024."},
      {small_hifi_with(R"("upsample_kernel_sizes": [11, 4, 8])"),
       "Invalid \"upsample_kernel_sizes\" 4: must not be below its rate 5."},
      {small_hifi_with(R"("ups": [5, 0, 4])"), "Invalid \"ups\" 0: must be an integer from 1 to 1024."},
      {small_hifi_with(R"("prenet_channels": 0)"), "Invalid \"prenet_channels\" 0: must be an integer from 1 to 1024."},
      {small_hifi_with(R"("prenet_channels": 2147483647)"),
       "Invalid \"prenet_channels\" 2147483647: must be an integer from 1 to 1024."},
      {small_hifi_with(R"("overlap": 2147483647)"),
       "Invalid \"overlap\" 2147483647: must be an integer from 0 to 1000000."},
      // Three stages halve 4 channels to none.
      {small_hifi_with(R"("upsample_initial_channel": 4)"),
       "Invalid \"upsample_initial_channel\" 4: must keep a channel through 3 halving stages."},
      {small_hifi_with(R"("upsample_initial_channel": 1048576)"),
       "Invalid \"upsample_initial_channel\" 1048576: must be an integer from 1 to 8192."},
      {small_hifi_with(R"("overlap": -1)"), "Invalid \"overlap\" -1: must be an integer from 0 to 1000000."},
      // Hop 100: a cross-fade of 2 x 2^30 x 100 samples.
      {small_hifi_with(R"("overlap": 1073741824)"),
       "Invalid \"overlap\" 1073741824: must be an integer from 0 to 1000000."},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A directory of its own for each case, hifi0, hifi1 and so on, keeps one configuration from
    // replacing another.
    const std::string dir = "hifi" + std::to_string(n++);
    const io::DirectoryModelReader reader = scratch_model(dir, c.config, "hifi_small");
    const std::string got = error_of([&] { HIFI::load(reader, dir); });
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.config << "\ngave: " << got;
  }
}

TEST(HIFITest, AnOverlapCostsNothingAtLoad) {
  // Hop 100: a stored cross-fade window of 2 x 10^6 x 100 floats would be 800 MB.
  const io::DirectoryModelReader reader =
      scratch_model("hifi_long_overlap", small_hifi_with(R"("overlap": 1000000)"), "hifi_small");
  // Read after the scratch model is written, so that only loading counts. A peak cannot fall, so
  // the difference is never negative; the limit, 200 << 20 bytes, is about a quarter of what a
  // stored window would take.
  const int64_t before = testing::peak_resident_bytes();
  const std::shared_ptr<HIFI> vocoder = HIFI::load(reader, "hifi_long_overlap");
  EXPECT_LT(testing::peak_resident_bytes() - before, int64_t{200} << 20);
  EXPECT_EQ(vocoder->overlap(), 1000000);
  VocoderState state;
  layers::Matrix out;
  // The overlap is accepted at load and refused only when a chunk is too short for it: here 3
  // frames against 1000000.
  EXPECT_EQ(error_of([&] { vocoder->infer(out, layers::Matrix::Zero(3, 6), state, 0); }),
            "Vocoder overlap of 1000000 frames exceeds the chunk of 3 frames.");
  // With a last argument of 1 the same 3 frames pass and give 3 x 100 = 300 rows. Using the same
  // state again also shows that the refused call left it usable.
  EXPECT_EQ(vocoder->infer(out, layers::Matrix::Zero(3, 6), state, 1).rows(), 300);
}

// Every residual kernel adds a block per stage for a few bytes of
// configuration: blocks the weights do not hold must not be built before the
// first one that does not fit is noticed (here block 2, which the file has
// with half the channels).
TEST(HIFITest, KernelListBeyondTheWeightsFailsBeforeBuildingTheBlocks) {
  // The first two entries are those of the fixture, so blocks 0 and 1 fit. With two kernels, block
  // 2 opens the second stage and has 16 / 2 / 2 = 4 channels; with 4002 it still belongs to the
  // first stage and wants 16 / 2 = 8, which is the mismatch expected below.
  std::string kernels = "3, 5", dilations = "[1, 3], [1, 2]";
  for (int i = 0; i < 4000; ++i) {
    kernels += ", 3";
    dilations += ", [1, 3]";
  }
  const io::DirectoryModelReader reader = scratch_model(
      "hifi_many_blocks",
      small_hifi_with("\"resblock_kernel_sizes\": [" + kernels + "], \"resblock_dilation_sizes\": [" + dilations + "]"),
      "hifi_small");
  // This counter covers the whole program, so it is read only after the long strings and the
  // scratch model have been made.
  const uint64_t before = testing::allocations_so_far();
  EXPECT_NE(error_of([&] { HIFI::load(reader, "hifi_many_blocks"); }).find("Tensor shape mismatch"), std::string::npos);
  // Reading the lists of 4002 entries takes some 20,000 allocations; building
  // the 12006 blocks as well, over 150,000.
  EXPECT_LT(testing::allocations_so_far() - before, 60000u);
}

// The input convolution's width sizes every layer the constructor builds: a
// width the weights file does not back is refused before any is allocated.
TEST(HIFITest, UnbackedWidthFailsBeforeAllocating) {
  // The file holds 16. One width is far above it and one only double, so the refusal must not
  // depend on how large the width is.
  const int widths[] = {2048, 32};
  for (const int width : widths) {
    const std::string dir = "hifi_width_" + std::to_string(width);
    const io::DirectoryModelReader reader = scratch_model(
        dir, small_hifi_with("\"upsample_initial_channel\": " + std::to_string(width)), "hifi_small");
    // Counts only blocks of 64 KB or more on this thread, so the small allocations for reading the
    // configuration and composing the error do not disturb the expected zero.
    const uint64_t before = testing::large_allocations_so_far();
    const std::string error = error_of([&] { HIFI::load(reader, dir); });
    EXPECT_EQ(testing::large_allocations_so_far() - before, 0u) << width;
    // Compared whole, not by a part. Only the first dimension differs, so upsample_initial_channel
    // is the one key named; the 6 is prenet_channels and agrees with the file.
    EXPECT_EQ(error, "Tensor shape mismatch in \"conv_pre.weight\": the weights file holds [16,6,7], "
                     "\"upsample_initial_channel\" " + std::to_string(width) + " makes [" + std::to_string(width) +
                     ",6,7].");
  }
}

// A kernel size sizes the taps of every layer of its list: one the weights
// file does not back is refused with its list before a layer is made.
TEST(HIFITest, UnbackedKernelSizesFailBeforeAllocating) {
  // Both values are within the range allowed for their key, so the refusal has to come from the
  // comparison with the file. The first replaces the 11 of stage 0, whose weight lists input
  // channels first, 16 in and 8 out. The second replaces the 5 of the second residual kernel,
  // which block 1 uses in the first stage.
  const struct {
    const char* changes;
    const char* error;
  } cases[] = {
      {R"("upsample_kernel_sizes": [4095, 11, 8])",
       "Tensor shape mismatch in \"ups.0.weight\": the weights file holds [16,8,11], \"upsample_kernel_sizes\" "
       "4095 makes [16,8,4095]."},
      {R"("resblock_kernel_sizes": [3, 1023])",
       "Tensor shape mismatch in \"resblocks.1.convs1.0.weight\": the weights file holds [8,8,5], "
       "\"resblock_kernel_sizes\" 1023 makes [8,8,1023]."},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string dir = "hifi_kernels_" + std::to_string(n++);
    const io::DirectoryModelReader reader = scratch_model(dir, small_hifi_with(c.changes), "hifi_small");
    const uint64_t before = testing::large_allocations_so_far();
    // The whole text is compared: tensor name, the file's shape, the key with the offending value,
    // and the shape it would make.
    EXPECT_EQ(error_of([&] { HIFI::load(reader, dir); }), c.error);
    EXPECT_EQ(testing::large_allocations_so_far() - before, 0u) << c.changes;
  }
}

TEST(HIFITest, LoaderErrorsAreEngineErrors) {
  // The string "2" for a numeric key fails while the configuration is read, before any weights are
  // needed, so no fixture is named. The JSON library's own exception type must not reach the
  // caller.
  const io::DirectoryModelReader reader = scratch_model("bad_type", hifi_config("vocoder", R"("overlap": "2")"), "");
  EXPECT_THROW(HIFI::load(reader, "bad_type"), TTSException);
}

// A tensor that no layer binds must neither stop the load nor change the sound, so each vocoder is
// also run and compared with its reference audio.
TEST(VocoderFactoryTest, ExtraTensorsAreAccepted) {
  // The std::string loop variable converts each literal, which lets + build the directory and file
  // names.
  for (const std::string fixture : {"hifi_small", "vocos_small"}) {
    const std::string dir = "extra_" + fixture;
    const io::DirectoryModelReader reader = testing::scratch_model_with_extra_tensor(dir, fixture);
    std::shared_ptr<AbstractVocoder> vocoder;
    // Assigned inside the lambda so that a throw becomes text. ASSERT ends the test on failure,
    // since the vocoder would still be null when used below.
    ASSERT_EQ(error_of([&] { vocoder = create_vocoder(reader, dir); }), "ok") << fixture;
    io::ParameterDict io = testing::load_data(fixture + "_io.safetensors");
    testing::expect_near(vocoder->forward(testing::to_matrix(io.get("mel"))), testing::to_matrix(io.get("audio")),
                         2e-5f);
  }
}

// Case and a trailing space both count. A missing name, a null name and a document that is not an
// object are all reported as unsupported, while a name of another type or broken JSON keeps its
// own message.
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
    // Stays "ok" when nothing is thrown, which contains none of the expected texts and so fails
    // the check.
    std::string got = "ok";
    try {
      create_vocoder(reader, dir);
    } catch (const TTSException& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.config << " gave " << got;
  }
  // Here the model directory itself does not exist, and the test asks only for some
  // std::runtime_error, not for a certain text.
  EXPECT_THROW(create_vocoder(io::DirectoryModelReader("."), "nowhere"), std::runtime_error);
}

}  // namespace
}  // namespace tts::model
