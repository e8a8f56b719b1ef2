// Tacotron2 against the PyTorch module of tools/kolvar/tacotron2_reference.py;
// model directories and outputs from tools/kolvar/make_tacotron2_fixtures.py.
// taco_a: batch norm, speakers, two frames per step, postnet, chunks of 3,
// budget 2 per symbol, gate biased off. taco_b: layer norm, one frame per
// step, default chunking, with gate variants.

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "allocation_probe.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/model/tacotron2.h"
#include "model_dir_fixture.h"

namespace tts::model {
namespace {

using layers::Matrix;
using testing::error_of;
using testing::to_matrix;

// The reader is a function-local static, built on the first call and returned by reference, so the
// tests that load unmodified fixtures share one instance rooted at the data directory. Tests that
// change a configuration or swap weights go through `model_with` instead.
const io::DirectoryModelReader& data_reader() {
  static const io::DirectoryModelReader reader(SONARO_TEST_DATA_DIR);
  return reader;
}

std::string data_file(const std::string& name) { return std::string(SONARO_TEST_DATA_DIR) + "/" + name; }

// "<dir>/config.json" holding `config` and the weights file `weights` of the data directory.
io::DirectoryModelReader model_with(const std::string& dir, const std::string& config, const std::string& weights) {
  namespace fs = std::filesystem;
  // Directories left by an earlier run are accepted here, and both files are replaced below, so a
  // rerun in the same working directory starts from the same contents.
  fs::create_directories(dir);
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before a reader can open it.
  std::ofstream(dir + "/config.json") << config;
  fs::copy_file(data_file(weights), dir + "/model.safetensors", fs::copy_options::overwrite_existing);
  // The reader is rooted at the working directory, not at `dir`, so callers pass `dir` again as
  // the model name when they load.
  return io::DirectoryModelReader(".");
}

// Starts from the fixture's own configuration and applies `changes` as a JSON merge patch. Objects
// merge key by key, a null deletes its key, and an empty object changes nothing. So
// {"speakers_map": null} removes the map, while {"speakers_map": {"b": 2}} would replace b's id
// and leave the other speakers in place.
std::string config_text(const std::string& base_dir, const nlohmann::json& changes) {
  std::ifstream in(data_file(base_dir + "/config.json"));
  nlohmann::json config = nlohmann::json::parse(in);
  config.merge_patch(changes);
  return config.dump();
}

TEST(Tacotron2Test, DecodesLikeTorchAcrossChunks) {
  const auto model = Tacotron2::load(data_reader(), "taco_a");
  io::ParameterDict io = testing::load_data("taco_a_io.safetensors");
  Tacotron2DecoderState s = model->encode({1, 4, 2, 6}, "b");
  testing::expect_near(s.memory, to_matrix(io.get("memory")), 1e-5f);
  // Four symbols at two steps each give the budget of 8.
  EXPECT_EQ(s.remaining_steps, 8);
  // Budget 8: nine steps in chunks of three, two frames each; the postnet
  // refines every chunk on its own, so the boundaries match only per chunk.
  for (int chunk = 0; chunk < 3; ++chunk) {
    // An assertion rather than an expectation: once decoding has ended too early, comparing the
    // remaining chunks would tell nothing.
    ASSERT_FALSE(s.finished) << chunk;
    const Matrix frames = model->decode_chunk(s);
    // Each chunk continues from the state the one before left in `s`, so the chunks must be
    // decoded in order, and a deviation in one can carry into the next.
    testing::expect_near(frames, to_matrix(io.get("chunk" + std::to_string(chunk))), 1e-4f);
  }
  EXPECT_TRUE(s.finished);
  // Nine steps were taken from a budget of 8, so the count ends at 8 - 9 = -1. Reaching zero does
  // not end decoding yet; the step after it does.
  EXPECT_EQ(s.remaining_steps, -1);
  // A spent budget still runs exactly one step.
  EXPECT_EQ(model->decode_chunk(s).rows(), 2);
}

// Drives the decoder one step at a time instead of by chunks, which exposes the gate value and the
// fed-back frame that `decode_chunk` does not return. The reference rows come from the first
// chunk.
TEST(Tacotron2Test, StepsAndLayerNormEncoderMatchTorch) {
  const auto model = Tacotron2::load(data_reader(), "taco_b");
  io::ParameterDict io = testing::load_data("taco_b_io.safetensors");
  // This model takes a speaker name it has never heard of, whereas taco_a answers an unknown name
  // with "Speaker not found".
  Tacotron2DecoderState s = model->encode({3, 0, 2}, "not in the map");
  testing::expect_near(s.memory, to_matrix(io.get("memory")), 1e-5f);
  // Before the first step the fed-back frame is a constant filler of four channels, not zeros. The
  // first step's output depends on it, so it has to match the reference.
  EXPECT_EQ(s.previous_frame, layers::Vector::Constant(4, -11.51f));
  const Matrix frames = to_matrix(io.get("chunk0"));
  const Matrix gates = to_matrix(io.get("gates0"));
  for (int i = 0; i < 3; ++i) {
    // `step` advances `s`, so iteration i yields row i only if no step is skipped or repeated.
    const auto [gate, step] = model->decoder().step(s);
    EXPECT_NEAR(gate, gates(i, 0), 1e-4f) << i;
    testing::expect_near(step, frames.row(i), 1e-4f);
    // The frame just produced becomes the input of the next step. With one frame per step, row 0
    // is the whole output; it is transposed because the state keeps a column vector.
    EXPECT_EQ(s.previous_frame, step.row(0).transpose());
  }
}

// Decoding ends either when the gate rises above 0.5 or when the step budget is spent. The cases
// keep the configuration and swap the weights to choose which happens first, then compare the row
// count of every chunk.
TEST(Tacotron2Test, GateAndBudgetEndDecoding) {
  struct Case {
    const char* weights;
    std::vector<int> ids;
    std::vector<int> chunk_rows;  // until finished
  };
  // Three symbols allow 3 x 10 + 1 = 31 steps, which chunks of 20 split into 20 and 11. One symbol
  // allows 11, which fit into a single short chunk. The 0.5 comparison is strict, so the half case
  // runs just as long as the one whose gate stays off.
  const Case cases[] = {
      {"taco_b_gate_never.safetensors", {0, 1, 2}, {20, 11}},  // 3 x 10 + 1 steps
      {"taco_b_gate_never.safetensors", {2}, {11}},
      {"taco_b_gate_half.safetensors", {0, 1, 2}, {20, 11}},   // exactly 0.5 goes on
      {"taco_b_gate_first.safetensors", {0, 1, 2}, {1}},       // just above 0.5 stops
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a numbered directory of its own, so no model is loaded from files another
    // case wrote.
    const std::string dir = "gate" + std::to_string(n++);
    const auto reader = model_with(dir, config_text("taco_b", nlohmann::json::object()), c.weights);
    const auto model = Tacotron2::load(reader, dir);
    Tacotron2DecoderState s = model->encode(c.ids, "");
    // The loop below stops after five chunks even if `finished` is never set, so a broken stop
    // condition shows up as a wrong list instead of a hanging test.
    std::vector<int> rows;
    while (!s.finished && rows.size() < 5) rows.push_back(static_cast<int>(model->decode_chunk(s).rows()));
    EXPECT_EQ(rows, c.chunk_rows) << c.weights << " with " << c.ids.size() << " symbols";
  }
}

TEST(Tacotron2Test, SpeakersAndQueries) {
  const auto model = Tacotron2::load(data_reader(), "taco_a");
  EXPECT_EQ(model->speakers(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(model->has_speaker("b"));
  EXPECT_FALSE(model->has_speaker("c"));
  EXPECT_EQ(model->sample_rate(), 16000);
  // Seven symbols make 0 to 6 the valid ids, which is why id 7 below is the first one refused.
  EXPECT_EQ(model->config().alphabet.size(), 7u);
  EXPECT_EQ(error_of([&] { model->encode({1}, "c"); }), "Speaker not found");
  EXPECT_EQ(error_of([&] { model->encode({}, "a"); }), "No symbols to encode.");
  EXPECT_EQ(error_of([&] { model->encode({7}, "a"); }), "Embedding id out of range");
  // Another speaker changes only the appended columns of the memory.
  const Tacotron2DecoderState a = model->encode({1, 4}, "a"), b = model->encode({1, 4}, "b");
  // The memory has eight columns per symbol: six from the text encoder, then the two of the
  // speaker embedding.
  EXPECT_EQ(a.memory.leftCols(6), b.memory.leftCols(6));
  EXPECT_NE(a.memory.rightCols(2), b.memory.rightCols(2));
  // The same speaker vector is appended to the row of each symbol, so two rows of one sentence
  // agree in these columns.
  EXPECT_EQ(a.memory.row(0).rightCols(2), a.memory.row(1).rightCols(2));
}

TEST(Tacotron2Test, LoadErrors) {
  struct Case {
    nlohmann::json changes;
    const char* weights;
    std::string expected;
  };
  // Each case changes one thing about a model that loads. The speaker table has two rows, so id 2
  // is the first too large, and `norm` is matched with its case, so "BN" fails like "none". Where
  // three sizes are too large at once, the message has to name `in_dim`.
  const Case cases[] = {
      {nlohmann::json::object(), "taco_a/model.safetensors", "ok"},
      {nlohmann::json::object(), "taco_a_extra.safetensors", "Incompatible model."},
      {nlohmann::json::object(), "taco_a_missing.safetensors", "Parameter not found."},
      {{{"name", "vocoder"}}, "taco_a/model.safetensors", "Incompatible model name."},
      {{{"norm", "none"}}, "taco_a/model.safetensors", "Incompatible model."},
      {{{"norm", "BN"}}, "taco_a/model.safetensors", "Incompatible model."},
      {{{"use_postnet", false}}, "taco_a/model.safetensors", "Incompatible model."},
      {{{"speaker_dim", 3}}, "taco_a/model.safetensors",
       "Tensor shape mismatch in \"speaker_emb.weight\": the weights file holds [2,2], \"speaker_dim\" 3 makes [2,3]."},
      {{{"speakers_map", nullptr}}, "taco_a/model.safetensors", "key 'speakers_map' not found"},
      {{{"speakers_map", {{"a", 0}, {"b", 2}}}}, "taco_a/model.safetensors",
       "Invalid speaker id 2 of \"b\" in \"speakers_map\": must be below 2."},
      {{{"speakers_map", {{"a", -1}, {"b", 1}}}}, "taco_a/model.safetensors", "Invalid \"a\" in \"speakers_map\" -1: must be an integer from 0 to 1000000."},
      {{{"speakers_map", {{"a", "0"}}}}, "taco_a/model.safetensors", "type must be number, but is string"},
      {{{"emb_dim", 7}}, "taco_a/model.safetensors", "Invalid \"emb_dim\" 7: must be even and positive."},
      {{{"local_attn_kernel_size", 4}}, "taco_a/model.safetensors", "Invalid \"local_attn_kernel_size\" 4"},
      {{{"chunk_size", 0}}, "taco_a/model.safetensors", "Invalid \"chunk_size\" 0: must be an integer from 1 to 1000."},
      {{{"reduction_factor", 0}}, "taco_a/model.safetensors", "Invalid \"reduction_factor\" 0: must be an integer from 1 to 64."},
      {{{"in_dim", -5}}, "taco_a/model.safetensors", "Invalid \"in_dim\" -5: must be an integer from 1 to 1024."},
      {{{"sr", 0}}, "taco_a/model.safetensors", "Invalid \"sr\" 0: must be an integer from 1 to 384000."},
      {{{"sr", -22050}}, "taco_a/model.safetensors", "Invalid \"sr\" -22050: must be an integer from 1 to 384000."},
      {{{"prenet_dim", 0}}, "taco_a/model.safetensors", "Invalid \"prenet_dim\" 0: must be an integer from 1 to 4096."},
      {{{"attn_dim", -1}}, "taco_a/model.safetensors", "Invalid \"attn_dim\" -1: must be an integer from 1 to 4096."},
      {{{"local_attn_dim", 0}}, "taco_a/model.safetensors", "Invalid \"local_attn_dim\" 0: must be an integer from 1 to 1024."},
      {{{"attn_rnn_dim", 0}}, "taco_a/model.safetensors", "Invalid \"attn_rnn_dim\" 0: must be an integer from 1 to 8192."},
      {{{"dec_rnn_dim", 0}}, "taco_a/model.safetensors", "Invalid \"dec_rnn_dim\" 0: must be an integer from 1 to 8192."},
      // Sizes past their declared range are refused by it, before any sum or product of them.
      {{{"speaker_dim", 2147483635}}, "taco_a/model.safetensors",
       "Invalid \"speaker_dim\" 2147483635: must be an integer from 0 to 4096."},
      {{{"chunk_size", 1073741824}}, "taco_a/model.safetensors",
       "Invalid \"chunk_size\" 1073741824: must be an integer from 1 to 1000."},
      {{{"chunk_size", 2147483647}, {"reduction_factor", 2147483647}, {"in_dim", 2147483647}},
       "taco_a/model.safetensors", "Invalid \"in_dim\" 2147483647: must be an integer from 1 to 1024."},
      {{{"alphabet", "abc"}}, "taco_a/model.safetensors", "type must be array, but is string"},
      // A size too large for a layer or a chunk is named by its own range.
      {{{"in_dim", 1000000000}}, "taco_a/model.safetensors",
       "Invalid \"in_dim\" 1000000000: must be an integer from 1 to 1024."},
      {{{"in_dim", 300000000}}, "taco_a/model.safetensors",
       "Invalid \"in_dim\" 300000000: must be an integer from 1 to 1024."},
      {{{"prenet_dim", 50000}}, "taco_a/model.safetensors",
       "Invalid \"prenet_dim\" 50000: must be an integer from 1 to 4096."},
      {{{"emb_dim", 30000}}, "taco_a/model.safetensors", "Invalid \"emb_dim\" 30000: must be an integer from 2 to 4096."},
      {{{"attn_rnn_dim", 30000}}, "taco_a/model.safetensors",
       "Invalid \"attn_rnn_dim\" 30000: must be an integer from 1 to 8192."},
      {{{"dec_rnn_dim", 30000}}, "taco_a/model.safetensors",
       "Invalid \"dec_rnn_dim\" 30000: must be an integer from 1 to 8192."},
      {{{"local_attn_kernel_size", 400000001}}, "taco_a/model.safetensors",
       "Invalid \"local_attn_kernel_size\" 400000001: must be an integer from 1 to 1023."},
      // Without a step budget every sentence would end after its first step.
      {{{"limit_per_symbol", 0}}, "taco_a/model.safetensors", "Invalid \"limit_per_symbol\" 0: must be an integer from 1 to 1000."},
      {{{"limit_per_symbol", -1}}, "taco_a/model.safetensors", "Invalid \"limit_per_symbol\" -1: must be an integer from 1 to 1000."},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "load" + std::to_string(n++);
    const auto reader = model_with(dir, config_text("taco_a", c.changes), c.weights);
    // Stays "ok" when the load succeeds, which is what the unmodified case expects.
    std::string got = "ok";
    // `error_of` would accept any standard exception; this block takes only TTSException. A JSON
    // library error that reached the caller unwrapped would therefore escape and fail the test,
    // although its text might match.
    try {
      Tacotron2::load(reader, dir);
    } catch (const TTSException& e) {
      got = e.what();
    }
    // A substring is enough here, because messages that come from the JSON library carry a prefix
    // of their own around the expected words.
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.changes.dump() << "\ngave: " << got;
  }
  const io::DirectoryModelReader reader(".");
  std::filesystem::create_directories("empty");
  EXPECT_EQ(error_of([&] { Tacotron2::load(reader, "empty"); }), "empty/config.json does not exist");
}

// A width is a few bytes of configuration, the layers it makes may take
// gigabytes: one the weights do not back must be refused, naming the tensor,
// both shapes and the setting, before a layer of that width exists. Each
// value here makes a layer of 64 KB or more; the 24 KB model itself needs none.
TEST(Tacotron2Test, WidthsTheWeightsDoNotBackAreRefusedBeforeAllocating) {
  struct Case {
    nlohmann::json changes;
    const char* tensor;
    const char* in_file;
    const char* settings;
    const char* configured;
  };
  // The shapes follow from the fixture's sizes. An LSTM's input weights have four rows per unit,
  // so 8 units give the stored 32 and 100 give 400. The projection has `in_dim` x
  // `reduction_factor` rows: 5 x 2 = 10 stored, 5 x 64 = 320 configured. Where a setting shapes
  // several tensors, the case names the one that must be reported.
  const Case cases[] = {
      {{{"attn_rnn_dim", 100}}, "decoder.attn_rnn.weight_ih", "[32,15]", "\"attn_rnn_dim\" 100 makes", "[400,15]"},
      {{{"dec_rnn_dim", 100}}, "decoder.dec_rnn.weight_ih", "[36,16]", "\"dec_rnn_dim\" 100 makes", "[400,16]"},
      {{{"emb_dim", 100}}, "emb.weight", "[7,6]", "\"emb_dim\" 100 makes", "[7,100]"},
      {{{"prenet_dim", 200}}, "decoder.prenet.linear_1.linear.weight", "[7,5]", "\"prenet_dim\" 200 makes", "[200,5]"},
      {{{"in_dim", 1000}}, "decoder.prenet.linear_1.linear.weight", "[7,5]", "\"in_dim\" 1000 makes", "[7,1000]"},
      {{{"attn_dim", 4000}}, "decoder.attn_layer.q_linear.linear.weight", "[4,8]", "\"attn_dim\" 4000 makes",
       "[4000,8]"},
      {{{"local_attn_dim", 1000}}, "decoder.attn_layer.location_layer.linear.linear.weight", "[4,3]",
       "\"local_attn_dim\" 1000 makes", "[4,1000]"},
      {{{"local_attn_kernel_size", 1001}}, "decoder.attn_layer.location_layer.conv.conv.weight", "[3,2,5]",
       "\"local_attn_kernel_size\" 1001 makes", "[3,2,1001]"},
      {{{"speaker_dim", 3000}}, "speaker_emb.weight", "[2,2]", "\"speaker_dim\" 3000 makes", "[2,3000]"},
      // Both settings make the projection's rows.
      {{{"reduction_factor", 64}}, "decoder.postnet.linear.weight", "[10,17]",
       "\"in_dim\" 5, \"reduction_factor\" 64 make", "[320,17]"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "unbacked" + std::to_string(n++);
    const auto reader = model_with(dir, config_text("taco_a", c.changes), "taco_a/model.safetensors");
    // The probe is a running total, so it is read after the model directory is written and again
    // after the load; the difference covers the load alone.
    const uint64_t before = testing::large_allocations_so_far();
    const std::string error = error_of([&] { Tacotron2::load(reader, dir); });
    EXPECT_EQ(testing::large_allocations_so_far() - before, 0u) << c.changes.dump();
    // The whole message is compared, not a part of it, so a change to its wording or punctuation
    // has to be made here too.
    EXPECT_EQ(error, std::string("Tensor shape mismatch in \"") + c.tensor + "\": the weights file holds " + c.in_file +
                         ", " + c.settings + " " + c.configured + ".");
  }
}

TEST(Tacotron2Test, ConfigurationDefaults) {
  Tacotron2Config config;
  EXPECT_NE(error_of([&] { Tacotron2Config::from_json(nlohmann::json::object(), config); }).find("speakers_map"),
            std::string::npos);
  // These two keys are enough for a valid configuration; the expectations below pin what the
  // absent ones fall back to.
  Tacotron2Config::from_json({{"speakers_map", nlohmann::json::object()}, {"emb_padding", 0}}, config);
  EXPECT_EQ(config.validate(), "");
  EXPECT_EQ(config.emb_padding, 0);
  EXPECT_EQ(config.in_dim, 80);
  EXPECT_EQ(config.emb_dim, 512);
  EXPECT_EQ(config.norm, "bn");
  EXPECT_TRUE(config.prenet_force_dropout);
  EXPECT_EQ(config.local_attn_kernel_size, 31);
  EXPECT_EQ(config.attn_rnn_dim, 1024);
  EXPECT_EQ(config.speaker_dim, 0);
  EXPECT_EQ(config.chunk_size, 20);
  EXPECT_EQ(config.limit_per_symbol, 10);
  EXPECT_EQ(config.sr, 22050);
  EXPECT_FALSE(config.use_postnet);
  EXPECT_TRUE(config.alphabet.empty());
  // Speaker ids index nothing without a speaker embedding.
  config.speakers_map = {{"a", 5}};
  // Id 5 passes because `speaker_dim` is still 0. With an embedding the same check applies a
  // bound, as the refusal of id 2 in LoadErrors shows.
  EXPECT_EQ(config.validate(), "");
}

TEST(Tacotron2Test, AttentionOverOneSymbol) {
  io::ParameterDict parameters = testing::load_data("taco_a/model.safetensors");
  // These sizes have to agree with the stored shapes that `load` reads: 4 x 8 for the query layer,
  // 4 x 3 for the location layer and 3 x 2 x 5 for its convolution.
  Tacotron2Attention attention(8, 8, 4, 3, 5);
  attention.load(parameters, "decoder.attn_layer.");
  const Matrix memory = Matrix::Random(1, 8);
  // With a single symbol the normalised weight can only be 1, whatever the random query, and the
  // context is then that symbol's memory row unchanged. Both are compared exactly for this reason.
  const auto [weights, context] =
      attention.forward(layers::Vector::Random(8), memory, attention.process_memory(memory), Matrix::Zero(1, 2));
  ASSERT_EQ(weights.size(), 1);
  EXPECT_EQ(weights[0], 1.0f);
  EXPECT_EQ(context, memory.row(0).transpose());
}

TEST(Tacotron2Test, Dropout) {
  // The values run from 1 to 2, so none is zero to begin with and a zero afterwards always means a
  // dropped element.
  const layers::Vector x = layers::Vector::LinSpaced(2000, 1.0f, 2.0f);
  // Survivors are scaled by 1 / (1 - p) to keep the expected sum: 2 for p = 0.5, 4 for p = 0.75.
  // Of 2000 values about 1000 and 500 are kept, and the bounds lie 200 to either side.
  struct Case { float p; bool apply; int min_kept, max_kept; float scale; };
  // Half kept: outside [800, 1200] has probability below 1e-19.
  const Case cases[] = {{0.5f, false, 2000, 2000, 1.0f}, {0.0f, true, 2000, 2000, 1.0f},
                        {1.0f, true, 0, 0, 0.0f}, {0.5f, true, 800, 1200, 2.0f}, {0.75f, true, 300, 700, 4.0f}};
  for (const Case& c : cases) {
    layers::Vector y = x;
    dropout(y, c.p, c.apply);
    int kept = 0;
    for (Eigen::Index i = 0; i < y.size(); ++i) {
      if (y[i] != 0.0f) {
        ++kept;
        EXPECT_FLOAT_EQ(y[i], x[i] * c.scale);
      }
    }
    EXPECT_GE(kept, c.min_kept) << c.p;
    EXPECT_LE(kept, c.max_kept) << c.p;
  }
  // Each call draws anew.
  layers::Vector a = x, b = x;
  dropout(a, 0.5f, true);
  dropout(b, 0.5f, true);
  // Equal vectors would need the same decision at all 2000 positions.
  EXPECT_NE(a, b);
}

TEST(Tacotron2Test, ForcedDropoutMakesSynthesisVary) {
  const auto reader = model_with("forced", config_text("taco_b", {{"prenet_force_dropout", true}}),
                                 "taco_b_gate_never.safetensors");
  const auto model = Tacotron2::load(reader, "forced");
  // Each run has its own decoder state, so the second does not continue the first; a difference
  // between them comes from the dropout draws.
  Tacotron2DecoderState s1 = model->encode({0, 1}, ""), s2 = model->encode({0, 1}, "");
  EXPECT_NE(model->decode_chunk(s1), model->decode_chunk(s2));
  // Dropout is forced when the key is absent, as ConfigurationDefaults shows, so the exact
  // equality below relies on this fixture's configuration turning it off.
  const auto plain = Tacotron2::load(data_reader(), "taco_b");
  Tacotron2DecoderState p1 = plain->encode({0, 1}, ""), p2 = plain->encode({0, 1}, "");
  EXPECT_EQ(plain->decode_chunk(p1), plain->decode_chunk(p2));
}

}  // namespace
}  // namespace tts::model
