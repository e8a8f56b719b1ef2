// The pipeline and its streams over the tiny model directory written by
// tools/kolvar/make_tiny_model.py: 22050 Hz, hop 16, vocoder overlap 1,
// chunks of 4 decoder steps, 3 steps per symbol plus one, no full stop in
// the alphabet, speakers "boris" (id 0) and "anna".

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kolvar/io/safetensors.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/pipeline/pipeline_config.h"
#include "kolvar/pipeline/tts_pipeline.h"

namespace tts::pipeline {
namespace {

namespace fs = std::filesystem;

constexpr int kHop = 16;
const std::string kTiny = std::string(SONARO_TEST_DATA_DIR) + "/tiny";

// Samples of a sentence of n symbols: (3 n + 1) steps of one frame.
size_t sentence_samples(int n) { return static_cast<size_t>(3 * n + 1) * kHop; }

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "ok";
}

// Marks a key to remove; any other value, null too, is written as it is.
const nlohmann::json kRemoved = nlohmann::json::value_t::discarded;

void patch(const std::string& dir, const std::string& relative, const nlohmann::json& changes) {
  nlohmann::json config = nlohmann::json::parse(std::ifstream(dir + "/" + relative));
  for (const auto& [key, value] : changes.items()) {
    if (value.is_discarded()) {
      config.erase(key);
    } else {
      config[key] = value;
    }
  }
  std::ofstream(dir + "/" + relative) << config.dump();
}

// A copy of the tiny model with `changes` merged into the file `relative`.
std::string tiny_copy(const std::string& name, const std::string& relative, const nlohmann::json& changes) {
  fs::remove_all(name);
  fs::copy(kTiny, name, fs::copy_options::recursive);
  patch(name, relative, changes);
  return name;
}

std::vector<size_t> chunk_sizes(TTSStream& stream, std::vector<float>* all = nullptr) {
  std::vector<size_t> sizes;
  while (!stream.empty() && sizes.size() < 50) {
    std::vector<float> out;
    stream.synthesize(out);
    sizes.push_back(out.size());
    if (all) all->insert(all->end(), out.begin(), out.end());
  }
  return sizes;
}

TEST(PipelineTest, BuildsFromTheTinyModel) {
  const auto pipeline = create_pipeline(kTiny);
  EXPECT_EQ(pipeline->sample_rate(), 22050);
  EXPECT_EQ(pipeline->speakers(), (std::vector<std::string>{"boris", "anna"}));
  EXPECT_EQ(error_of([&] { pipeline->create_stream("ab", "Anna"); }), "Invalid speaker.");
  EXPECT_EQ(error_of([&] { pipeline->create_stream("ab", "anna"); }), "ok");
}

TEST(PipelineTest, RootConfigurationErrors) {
  struct Case { nlohmann::json changes; std::string expected; };
  const Case cases[] = {
      {{{"normalizer", nullptr}}, "ok"},
      // A null legacy key is no legacy key beside the processor list.
      {{{"normalizer", nullptr}, {"text_processors", nlohmann::json::array()}}, "ok"},
      {{{"text_processors", nlohmann::json::array()}}, "ok"},
      {{{"name", "Standart"}}, "Incompatible model name."},
      {{{"acoustic", kRemoved}}, "key 'acoustic' not found"},
      {{{"acoustic", nullptr}}, "type must be string, but is null"},
      {{{"vocoder", 3}}, "type must be string, but is number"},
      {{{"text_processors", nlohmann::json::array()}, {"g2p", "x"}},
       "legacy text processors and text processors are both specified"},
      {{{"stress", "nowhere"}}, "nowhere/processor_config.json does not exist"},
      {{{"text_processors", {"sentence_tokenizer"}}}, "sentence_tokenizer/processor_config.json does not exist"},
      {{{"acoustic", "vocoder"}}, "Incompatible model name."},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = tiny_copy("root" + std::to_string(n++), "config.json", c.changes);
    const std::string got = error_of([&] { create_pipeline(dir); });
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.changes.dump() << "\ngave: " << got;
  }
  fs::create_directories("no_config");
  EXPECT_EQ(error_of([&] { create_pipeline("no_config"); }), "config.json does not exist");
}

TEST(PipelineTest, SampleRateMustCountEveryPause) {
  // The longest pause, 5000 ms, is sr x 5000 / 1000 samples counted in int;
  // the acoustic model's declared rates stop below where that overflows.
  struct Case { int sr; std::string expected; };
  const Case cases[] = {
      {384000, "ok"},
      {384001, "Invalid \"sr\" 384001: must be an integer from 1 to 384000."},
      {429497, "Invalid \"sr\" 429497: must be an integer from 1 to 384000."},
      {2000000000, "Invalid \"sr\" 2000000000: must be an integer from 1 to 384000."},
      {0, "Invalid \"sr\" 0: must be an integer from 1 to 384000."},
      {-22050, "Invalid \"sr\" -22050: must be an integer from 1 to 384000."},
  };
  for (const Case& c : cases) {
    const std::string dir = tiny_copy("sr" + std::to_string(c.sr), "acoustic/config.json", {{"sr", c.sr}});
    std::shared_ptr<TTSPipeline> pipeline;
    EXPECT_EQ(error_of([&] { pipeline = create_pipeline(dir); }).substr(0, c.expected.size()), c.expected) << c.sr;
    if (!pipeline) continue;
    EXPECT_EQ(pipeline->sample_rate(), c.sr);
    // The longest pause at the highest rate.
    const auto stream = pipeline->create_stream("a<|sil_5000|>a");
    std::vector<float> first, second;
    stream->synthesize(first);
    stream->synthesize(second);
    EXPECT_EQ(second.size(), static_cast<size_t>(c.sr) * 5 + sentence_samples(1));
  }
}

TEST(PipelineTest, ProcessorDirectoryOrder) {
  PipelineConfig c = PipelineConfig::from_json(
      {{"name", "standart"}, {"sentence_tokenizer", "t"}, {"acoustic", "a"}, {"vocoder", "v"},
       {"stress", "s"}, {"g2p", "g"}, {"homograph", "h"}, {"normalizer", "n"}, {"transliterator", "tr"}});
  EXPECT_EQ(c.processor_directories(), (std::vector<std::string>{"n", "tr", "h", "s", "g"}));
  c = PipelineConfig::from_json({{"name", "standart"}, {"sentence_tokenizer", "t"}, {"acoustic", "a"},
                                 {"vocoder", "v"}, {"text_processors", {"b", "a", "b"}}});
  EXPECT_EQ(c.processor_directories(), (std::vector<std::string>{"b", "a", "b"}));
}

TEST(PipelineTest, VocoderMustFitTheAcousticModel) {
  const std::string overlap = tiny_copy("overlap", "vocoder/config.json", {{"overlap", 5}});
  EXPECT_EQ(error_of([&] { create_pipeline(overlap); }), "Vocoder overlap of 5 frames exceeds the chunk of 4 frames.");
  // An acoustic model of four mel channels before the tiny six-channel vocoder.
  const std::string width = tiny_copy("width", "config.json", nlohmann::json::object());
  fs::remove_all(width + "/acoustic");
  fs::copy(std::string(SONARO_TEST_DATA_DIR) + "/../../../model/tests/data/taco_b", width + "/acoustic");
  EXPECT_EQ(error_of([&] { create_pipeline(width); }), "The vocoder takes 6 mel channels, the acoustic model gives 4.");
  // Without speakers a stream would have no default speaker to take.
  nlohmann::json acoustic = nlohmann::json::parse(std::ifstream(width + "/acoustic/config.json"));
  acoustic["speakers_map"] = nlohmann::json::object();
  std::ofstream(width + "/acoustic/config.json") << acoustic.dump();
  EXPECT_EQ(error_of([&] { create_pipeline(width); }),
            "The acoustic model has no speakers: \"speakers_map\" is empty.");
}

// A copy of the bundled voice with its normaliser copied and its networks
// linked.
std::string voice_copy(const std::string& name) {
  const std::string voice = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-voice";
  fs::remove_all(name);
  fs::create_directories(name);
  fs::copy(voice + "/config.json", name + "/config.json");
  for (const char* component : {"sentence_tokenizer", "normalizer"}) {
    fs::copy(voice + "/" + component, name + "/" + component, fs::copy_options::recursive);
  }
  for (const char* network : {"acoustic", "vocoder"}) {
    fs::create_directory_symlink(voice + "/" + network, name + "/" + network);
  }
  return name;
}

TEST(PipelineTest, TheVoiceRefusesAGrammarThatDoesNotLoad) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> damage;
    std::string error;
  };
  const Case cases[] = {
      {"intact", [](const std::string&) {}, "ok"},
      {"no_verbalizer", [](const std::string& dir) { fs::remove(dir + "/normalizer/verbalize.fst"); },
       "normalizer/verbalize.fst does not exist"},
      {"cut_tagger",
       [](const std::string& dir) {
         const std::string tagger = dir + "/normalizer/tokenize_and_classify.fst";
         fs::resize_file(tagger, fs::file_size(tagger) / 2);
       },
       "Invalid grammar file: normalizer/tokenize_and_classify.fst"},
      {"no_processor_config", [](const std::string& dir) { fs::remove(dir + "/normalizer/processor_config.json"); },
       "normalizer/processor_config.json does not exist"},
  };
  for (const Case& c : cases) {
    const std::string dir = voice_copy(c.name);
    c.damage(dir);
    ::testing::internal::CaptureStderr();  // OpenFst's own diagnostics
    const std::string got = error_of([&] { create_pipeline(dir); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.error) << c.name;
  }
}

TEST(StreamTest, ChunksPausesAndTheEnd) {
  const auto pipeline = create_pipeline(kTiny);
  struct Case { std::string text; std::vector<size_t> sizes; };
  const size_t ab = sentence_samples(2), cd = sentence_samples(2);
  const Case cases[] = {
      {"", {0}},
      {" \n ", {0}},
      {"a", {sentence_samples(1)}},  // four steps: one chunk ends the sentence
      // Seven steps: four frames less the held-back one, then the rest.
      {"ab", {3 * kHop, ab - 3 * kHop}},
      // The pause after a sentence comes with the next sentence's first chunk.
      {"ab<|sil_100|>cd", {3 * kHop, ab - 3 * kHop, 2205 + 3 * kHop, cd - 3 * kHop}},
      {"a<|sil_150|>a", {sentence_samples(1), 3307 + sentence_samples(1)}},
      // No symbol of the alphabet: the sentence is skipped, the stream goes on.
      {"\u0436\u0436.<|sil_100|>a", {0, 2205 + sentence_samples(1)}},
      {"ABC", {0}},
  };
  for (const Case& c : cases) {
    const auto stream = pipeline->create_stream(c.text);
    EXPECT_EQ(stream->sample_rate(), 22050);
    EXPECT_EQ(chunk_sizes(*stream), c.sizes) << c.text;
    std::vector<float> out;
    stream->synthesize(out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(stream->empty());
  }
}

// The same text through the torch modules chained by hand in
// tools/kolvar/make_tiny_model.py (tiny_chain.safetensors).
TEST(StreamTest, MatchesTheTorchChain) {
  const std::string dir = tiny_copy("fixed", "acoustic/config.json", {{"prenet_force_dropout", false}});
  patch(dir, "sentence_tokenizer/config.json", {{"minimum_sentence_gap_ms", 50}, {"maximum_sentence_gap_ms", 50}});
  const auto stream = create_pipeline(dir)->create_stream("hello, world! bye");
  std::vector<float> audio;
  chunk_sizes(*stream, &audio);
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/tiny_chain.safetensors", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  io::ParameterDict expected = io::load_safetensors(bytes.data(), bytes.size());
  const std::vector<float>& reference = expected.get("audio").data;
  ASSERT_EQ(audio.size(), reference.size());
  for (size_t i = 0; i < audio.size(); ++i) ASSERT_NEAR(audio[i], reference[i], 1e-4f) << "sample " << i;
}

TEST(StreamTest, PausesAreZeros) {
  const auto pipeline = create_pipeline(kTiny);
  const auto stream = pipeline->create_stream("a<|sil_100|>b", "anna");
  std::vector<float> first, second;
  stream->synthesize(first);
  stream->synthesize(second);
  ASSERT_EQ(second.size(), 2205 + sentence_samples(1));
  for (size_t i = 0; i < 2205; ++i) ASSERT_EQ(second[i], 0.0f) << i;
  EXPECT_NE(second[2205], 0.0f);
}

TEST(StreamTest, UnsplittableTextEndsTheStream) {
  const auto pipeline = create_pipeline(kTiny);
  const auto stream = pipeline->create_stream("a\xff");
  std::vector<float> out;
  EXPECT_THROW(stream->synthesize(out), std::runtime_error);
  EXPECT_TRUE(stream->empty());
  stream->synthesize(out);
  EXPECT_TRUE(out.empty());
}

// The tiny voice's alphabet is a blank, a..z and , ? ! +: every other run
// of characters is left out, named without the punctuation at its ends
// (the sentence tokenizer's own full stop among it); only letters and
// digits kept count as speech.
TEST(PipelineTest, CoverageNamesWhatIsLeftOut) {
  const auto pipeline = create_pipeline(kTiny);
  const struct {
    const char* text;
    std::vector<std::string> left_out;
    bool speech;
  } cases[] = {
      {"abc, def!", {}, true},
      {"", {}, false},
      {"hello WORLD", {"WORLD"}, true},
      {"a\xC3\xA9 b", {"\xC3\xA9"}, true},  // é, both of its bytes
      {"one 2 three 45", {"2", "45"}, true},
      {"Ab<|sil_100|>cD", {"A", "D"}, true},  // the pause marker is no text
      {"HELLO 123", {"HELLO", "123"}, false},  // the blank alone is no speech
      {"\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0", {"\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0"}, false},  // "ёлка"
      {"!!! ...", {}, false},
  };
  for (const auto& c : cases) {
    const TextCoverage coverage = pipeline->coverage(c.text);
    EXPECT_EQ(coverage.left_out, c.left_out) << c.text;
    EXPECT_EQ(coverage.speech, c.speech) << c.text;
  }
}

TEST(StreamTest, StreamsKeepThePipelineAlive) {
  auto pipeline = create_pipeline(kTiny);
  auto stream = pipeline->create_stream("ab");
  pipeline.reset();
  EXPECT_EQ(chunk_sizes(*stream).size(), 2u);
}

}  // namespace
}  // namespace tts::pipeline
