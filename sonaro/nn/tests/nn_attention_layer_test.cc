// The attention layers against an independent PyTorch implementation of their
// equations (full score matrices over the whole utterance), fed whole, a row
// at a time and in random blocks; which rows a call answers under each
// setting; and the tensors a load refuses. The fixtures ("<case>.numpy",
// "<case>.input.npy", "<case>.expected.npy") are written by
// tools/nn/make_nn_attention_fixtures.py.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/nn_dnet_options.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using nn_test::f4_record;
using nn_test::memory_reader_t;

constexpr float kAttentionTolerance = 1e-4f;

std::shared_ptr<dnet_base_t> attention_network(int level, const std::string& name, const std::string& options) {
  auto net = nn_test::network(level, nn_test::read_description(level, name + ".numpy"));
  net->set_options(options);
  net->reset();
  return net;
}

// Feeds `input` in blocks of the given sizes, none final, then one final
// call with the rest, and joins what the calls answer.
float_matrix_t feed(dnet_base_t& net, const float_matrix_t& input, const std::vector<size_t>& blocks) {
  float_matrix_t joined;
  size_t at = 0;
  for (size_t take : blocks) {
    nn_test::append_rows(joined, nn_test::run(net, nn_test::slice_rows(input, at, at + take), 0));
    at += take;
  }
  nn_test::append_rows(joined, nn_test::run(net, nn_test::slice_rows(input, at, input.data.size()), 1));
  return joined;
}

std::vector<size_t> random_blocks(size_t total, std::mt19937& rng) {
  std::vector<size_t> blocks;
  for (size_t at = 0; at < total;) {
    const size_t take = std::uniform_int_distribution<size_t>(0, std::min<size_t>(total - at, 7))(rng);
    if (take == total - at && std::bernoulli_distribution(0.5)(rng)) break;  // the final call brings them
    blocks.push_back(take);
    at += take;
  }
  return blocks;
}

struct attention_case_t {
  const char* name;
  const char* options;
  bool streamed;  // also fed row by row and in blocks
};

const attention_case_t kAttentionCases[] = {
    {"attn_ctx", "l_att_ctx=5;r_att_ctx=2", true},
    // Parameters given as "args": the options must change nothing.
    {"attn_chunked", "l_att_ctx=50;r_att_ctx=0;chunk_limited_att=0", true},
    {"attn_defaults", "", true},
    // Every allowed score near -20000: the masked keys (-10000) share the
    // weight. Which keys are held, and so masked, differs between a stream
    // (the last L + R) and one call (all), so only the one call is compared.
    {"attn_masked", "r_att_ctx=7", false},
    // Widths 8, 8 and 4: the second layer reuses the network's table, the third
    // cannot and keeps one of its own.
    {"attn_stack", "l_att_ctx=4;r_att_ctx=1", true},
};

// One network per case runs every feeding in turn: each final call must also
// leave the layer ready for the next utterance.
TEST(AttentionReference, EveryFeedingMatchesPytorch) {
  std::mt19937 rng(5);
  for (int level : nn_test::runnable_levels()) {
    for (const attention_case_t& c : kAttentionCases) {
      const float_matrix_t input = nn_test::read_rows(std::string(c.name) + ".input.npy");
      const float_matrix_t expected = nn_test::read_rows(std::string(c.name) + ".expected.npy");
      auto net = attention_network(level, c.name, c.options);
      const std::string what = std::string(c.name) + " level " + std::to_string(level);
      nn_test::expect_rows_near(feed(*net, input, {}), expected, kAttentionTolerance, what + " whole");
      if (!c.streamed) continue;
      nn_test::expect_rows_near(feed(*net, input, std::vector<size_t>(input.data.size(), 1)), expected, kAttentionTolerance,
                                what + " row by row");
      for (int trial = 0; trial < 8; ++trial)
        nn_test::expect_rows_near(feed(*net, input, random_blocks(input.data.size(), rng)), expected, kAttentionTolerance,
                                  what + " blocks, trial " + std::to_string(trial));
    }
  }
}

struct streaming_case_t {
  const char* name;
  const char* options;
  std::vector<size_t> blocks;   // non-final calls, then one final call without rows
  std::vector<int> answered;    // rows each call answers, the final one last
};

TEST(AttentionReference, CallsAnswerTheRowsWhoseContextHasArrived) {
  const std::vector<streaming_case_t> cases = {
      // R = 2: two rows wait for their look-ahead; the final call answers them.
      {"attn_ctx", "l_att_ctx=5;r_att_ctx=2", {1, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 2}},
      {"attn_ctx", "l_att_ctx=5;r_att_ctx=2", {7, 0, 2}, {5, 0, 2, 2}},
      // Chunks of R + 1 = 4: six rows answer one chunk and keep two; the final
      // call answers a partial chunk.
      {"attn_chunked", "", {6}, {4, 2}},
      {"attn_chunked", "", {3, 3, 1, 1}, {0, 4, 0, 4, 0}},
      // R = 100: nothing before the final call.
      {"attn_defaults", "", {25}, {0, 25}},
  };
  for (int level : nn_test::runnable_levels()) {
    for (const streaming_case_t& c : cases) {
      const float_matrix_t input = nn_test::read_rows(std::string(c.name) + ".input.npy");
      auto net = attention_network(level, c.name, c.options);
      std::vector<int> answered;
      size_t at = 0;
      for (size_t take : c.blocks) {
        answered.push_back(nn_test::run(*net, nn_test::slice_rows(input, at, at + take), 0).rows());
        at += take;
      }
      answered.push_back(nn_test::run(*net, float_matrix_t{}, 1).rows());
      EXPECT_EQ(answered, c.answered) << c.name << " " << c.options << " level " << level;
    }
  }
}

// The closed form that make_nn_attention_fixtures.py's long_frames() writes.
float_matrix_t long_frames() {
  float_matrix_t m;
  for (int t = 0; t < 5100; ++t) {
    std::vector<float> row;
    for (int c = 0; c < 8; ++c)
      row.push_back(static_cast<float>(std::sin(0.001 * (t + 1) * (c + 1)) + 0.5 * std::cos(0.37 * t + c)));
    m.data.push_back(row);
  }
  return m;
}

// 5100 keys with a left context of 6000: the late rows weigh relative
// positions up to 5099, beyond the 4999 of the network's first table.
// Expected: the rows from 4900 on.
TEST(AttentionReference, KeysBeyondTheFirstPositionalTableMatchPytorch) {
  const float_matrix_t input = long_frames();
  const float_matrix_t expected = nn_test::read_rows("attn_long.expected.npy");
  const auto tail = [&](const float_matrix_t& rows) { return nn_test::slice_rows(rows, 4900, rows.data.size()); };
  for (int level : nn_test::runnable_levels()) {
    const auto templates = nn_test::read_description(level, "attn_long.numpy");
    const std::string what = "level " + std::to_string(level);
    nn_test::expect_rows_near(tail(feed(*nn_test::network(level, templates), input, {})), expected, kAttentionTolerance,
                              what + " whole");
    // Networks bound to the same templates, growing their tables at once.
    std::vector<float_matrix_t> results(3);
    std::vector<std::thread> workers;
    for (size_t w = 0; w < results.size(); ++w) {
      auto net = nn_test::network(level, templates);
      workers.emplace_back([&, w, net] { results[w] = feed(*net, input, std::vector<size_t>(51 - 10 * w, 100 + w)); });
    }
    for (std::thread& worker : workers) worker.join();
    for (size_t w = 0; w < results.size(); ++w)
      nn_test::expect_rows_near(tail(results[w]), expected, kAttentionTolerance, what + " blocks, worker " + std::to_string(w));
  }
}

TEST(AttentionReference, PoolingMatchesPytorch) {
  for (int level : nn_test::runnable_levels()) {
    // T1: one frame weighs 1 for every unit, so each unit's row is the frame.
    for (const char* name : {"attlinear_T9", "attlinear_T1"}) {
      auto net = nn_test::network(level, nn_test::read_description(level, std::string(name) + ".numpy"));
      nn_test::expect_rows_near(nn_test::run(*net, nn_test::read_rows(std::string(name) + ".input.npy")),
                                nn_test::read_rows(std::string(name) + ".expected.npy"), kAttentionTolerance, name);
      EXPECT_EQ(nn_test::run(*net, float_matrix_t{}).rows(), 0) << name;
    }
  }
}

// The eleven records of an attention layer of width d (every value 0.01).
std::string attention_tensors(int d, const std::vector<std::pair<int, std::string>>& replaced = {}) {
  const std::string square = "(" + std::to_string(d) + ", " + std::to_string(d) + ")";
  const std::string vector = "(" + std::to_string(d) + ",)";
  std::vector<std::string> records;
  for (int projection = 0; projection < 4; ++projection) {  // Q, K, V, OUT
    records.push_back(f4_record(square, std::vector<float>(d * d, 0.01f)));
    records.push_back(f4_record(vector, std::vector<float>(d, 0.01f)));
  }
  records.push_back(f4_record(square, std::vector<float>(d * d, 0.01f)));  // POS
  records.push_back(f4_record(vector, std::vector<float>(d, 0.01f)));      // POS_BIAS_U
  records.push_back(f4_record(vector, std::vector<float>(d, 0.01f)));      // POS_BIAS_V
  for (const auto& [index, record] : replaced) records[index] = record;
  std::string bytes;
  for (const std::string& r : records) bytes += r;
  return bytes;
}

TEST(AttentionLayer, LoadRefusesTensorsThatDoNotMakeALayer) {
  const std::string two_rows = f4_record("(2, 8)", std::vector<float>(16, 0.0f));
  struct refusal_t {
    const char* what;
    int d;
    const char* heads;
    std::vector<std::pair<int, std::string>> replaced;
    std::string message;
  };
  const std::vector<refusal_t> cases = {
      {"odd width", 5, "1", {},
       "nn_attn_layer_t::load(iof_t in) model width 5 is not a positive even number (the positional table fills "
       "column pairs)"},
      {"heads not dividing", 8, "3", {}, "nn_attn_layer_t::load(iof_t in) 3 heads do not divide width 8"},
      {"no heads stated", 8, "", {}, "nn_attn_layer_t::load(iof_t in) -1 heads do not divide width 8"},
      {"Q weight of one dimension", 8, "2", {{0, f4_record("(8,)", std::vector<float>(8, 0.0f))}},
       "lin_att_t(Q)::load(iof_t in) size != 2"},
      {"OUT bias of two rows", 8, "2", {{7, two_rows}}, "lin_att_t(OUT)::load(iof_t in) size != 1"},
      {"POS_BIAS_V of two rows", 8, "2", {{10, two_rows}}, "bias_att_t(POS_BIAS_V)::load(iof_t in) size != 1"},
      {"K of another width", 8, "2", {{2, f4_record("(6, 8)", std::vector<float>(48, 0.0f))}},
       "lin_att_t(K)::load(iof_t in) weight 6 x 8, bias 8 for width 8"},
      {"POS_BIAS_U of another width", 8, "2", {{9, f4_record("(6,)", std::vector<float>(6, 0.0f))}},
       "bias_att_t::load(iof_t in) positional biases of 6 and 8 for width 8"},
  };
  for (int level : nn_test::runnable_levels()) {
    for (const refusal_t& c : cases) {
      nn_test::scoped_log_t log;
      nn_params_t params = {{"size", std::to_string(c.d)}};
      if (*c.heads) params.emplace_back("n_heads", c.heads);
      auto layer = nn_test::layer_for(level, 7, params);
      EXPECT_FALSE(layer->load(std::make_shared<memory_reader_t>(attention_tensors(c.d, c.replaced)))) << c.what;
      EXPECT_TRUE(log.recorder->has(LOG_ERROR, c.message)) << c.what << " level " << level;
    }
    auto layer = nn_test::layer_for(level, 7, {{"size", "8"}, {"n_heads", "2"}});
    EXPECT_TRUE(layer->load(std::make_shared<memory_reader_t>(attention_tensors(8))));
    EXPECT_EQ(layer->output_size(), 8);
    EXPECT_EQ(layer->name(), "sonaro::nn_attn_layer_t");
    EXPECT_EQ(layer->type_id(), 7);
  }
}

nn_params_t option_list(const std::string& text) {
  nn_params_t list;
  for (const auto& [key, value] : parse_dnet_options(text)) list.emplace_back(key, value);
  return list;
}

// Six rows in one non-final call: how many are answered tells the right
// context and the mode the layer runs with.
TEST(AttentionLayer, ParametersAndOptionsSetTheContexts) {
  struct setting_t {
    nn_params_t params;
    const char* options;
    bool options_taken;  // false: refused by a throw
    int answered;
  };
  const nn_params_t plain = {{"size", "8"}, {"n_heads", "2"}};
  const auto args = [](const char* text) { return nn_params_t{{"args", text}}; };
  const std::vector<setting_t> cases = {
      {plain, "", true, 0},  // R = 100
      {plain, "r_att_ctx=3", true, 3},
      {plain, "r_att_ctx=3;chunk_limited_att=1", true, 4},
      {plain, "r_att_ctx=0;l_att_ctx=0", true, 6},
      {plain, "r_att_ctx=-1", false, 0},  // refused: R stays 100
      {args("size=8;nheads=2;rctx=3;att_type=chunked_limited;name=a"), "r_att_ctx=0;chunk_limited_att=0", true, 4},
      {args("size=8;nheads=2;rctx=3;att_type=chunked"), "", true, 3},
      {args("size=8;nheads=2;rctx=1"), "r_att_ctx=4", true, 5},
      // An entry before "args" is read, one after it is not (3 heads would not load).
      {{{"n_heads", "2"}, {"args", "rctx=2"}, {"n_heads", "3"}}, "", true, 4},
  };
  for (int level : nn_test::runnable_levels()) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const setting_t& c = cases[i];
      nn_test::scoped_log_t log;
      auto layer = nn_test::layer_for(level, 7, c.params);
      ASSERT_TRUE(layer->load(std::make_shared<memory_reader_t>(attention_tensors(8))));
      if (c.options_taken)
        EXPECT_TRUE(layer->set_options(option_list(c.options))) << "case " << i;
      else
        EXPECT_THROW(layer->set_options(option_list(c.options)), runtime_exception) << "case " << i;
      // The first layer of its network: it builds a table of its own.
      auto net = nn_test::network(level, {layer});
      const float_matrix_t rows = *nn_test::rows_of(std::vector<std::vector<float>>(6, std::vector<float>(8, 0.5f)));
      EXPECT_EQ(nn_test::run(*net, rows, 0).rows(), c.answered) << "case " << i << " level " << level;
    }
  }
}

// Before, these were read with std::stoi: a bare std::invalid_argument or
// std::out_of_range, a fraction cut ("2.5" heads loaded as 2), any non-zero
// chunk flag taken.
TEST(AttentionLayer, NumbersOutsideTheirRangesAreRefusedByName) {
  struct bad_t {
    nn_params_t params;
    const char* options;
    const char* refusal;
  };
  const std::vector<bad_t> cases = {
      {{{"size", "x8"}}, "", "nn_attn_layer_t: \"size\": \"x8\" is not an integer in 1 .. 1048576"},
      {{{"args", "size=8;nheads=two"}}, "", "nn_attn_layer_t: \"nheads\": \"two\" is not an integer in 1 .. 1048576"},
      {{{"args", "lctx=99999999999"}}, "",
       "nn_attn_layer_t: \"lctx\": \"99999999999\" is outside 0 .. 2147483647, what this processor can use"},
      {{{"size", "8"}, {"n_heads", "2.5"}}, "", "nn_attn_layer_t: \"n_heads\": \"2.5\" is not an integer in 1 .. 1048576"},
      // A "selfatt 8 0" line: the head count is refused under its own name.
      {{{"isize", "8"}, {"size", "0"}, {"size", "8"}, {"n_heads", "0"}}, "",
       "nn_attn_layer_t: \"n_heads\": \"0\" is outside 1 .. 1048576, what this processor can use"},
      {{{"n_heads", "2"}}, "l_att_ctx=many", "nn_attn_layer_t: \"l_att_ctx\": \"many\" is not an integer in 0 .. 2147483647"},
      {{{"n_heads", "2"}}, "chunk_limited_att=-99999999999",
       "nn_attn_layer_t: \"chunk_limited_att\": \"-99999999999\" is outside 0 .. 1, what this processor can use"},
      {{{"n_heads", "2"}}, "chunk_limited_att=2",
       "nn_attn_layer_t: \"chunk_limited_att\": \"2\" is outside 0 .. 1, what this processor can use"},
  };
  for (const bad_t& c : cases) {
    SCOPED_TRACE(c.refusal);
    nn_test::scoped_log_t log;
    std::shared_ptr<nn_layer_t> layer;
    make_layer_for_level(1, layer, 7);
    if (*c.options == '\0') {
      EXPECT_FALSE(layer->set_params(c.params));
      EXPECT_TRUE(log.recorder->has(LOG_ERROR, c.refusal));
      continue;
    }
    ASSERT_TRUE(layer->set_params(c.params));
    try {
      layer->set_options(option_list(c.options));
      ADD_FAILURE() << "taken";
    } catch (const runtime_exception& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
  }
}

}  // namespace
}  // namespace sonaro
