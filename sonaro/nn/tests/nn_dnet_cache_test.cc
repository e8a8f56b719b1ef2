// The "dnet" component: description lines, loading from model archives,
// size completion and refusals. The descriptions, inputs and PyTorch outputs
// in tests/data were written by tools/nn/make_nn_fixtures.py (through
// tools/nn/numpy_net.py); the tests pack them into archives with zarc.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/nn/nn_description_line.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using nn_test::file_bytes;

// An archive holding "net.numpy" with `description`.
std::string net_archive(const std::string& description) {
  const std::string path = testing::make_archive("net.zarc", {{"net.numpy", description}});
  EXPECT_FALSE(path.empty());
  return path;
}

std::shared_ptr<dnet_cache_t> load_net(const std::string& description) {
  return std::make_shared<dnet_cache_t>("base_net", net_archive(description), nullptr,
                                        std::make_shared<dnet_extra_params_t>("net"));
}

std::vector<std::string> tokens_of(const std::string& line) {
  std::vector<std::string> t = split_string(line, " ");
  return t;
}

// The tensors of an attention layer of width d: Q, K, V and OUT weight and
// bias, POS, POS_BIAS_U, POS_BIAS_V.
std::string attention_weights(int d) {
  const std::string n = std::to_string(d);
  std::string records;
  for (int i = 0; i < 11; ++i)
    records += i % 2 == 0 && i <= 8
                   ? nn_test::f4_record("(" + n + ", " + n + ")", std::vector<float>(static_cast<size_t>(d * d), 0.1f))
                   : nn_test::f4_record("(" + n + ",)", std::vector<float>(static_cast<size_t>(d), 0.1f));
  return records;
}

struct line_case_t {
  std::string line;
  uint32_t type;
  nn_params_t params;
};

TEST(DescriptionLine, ParameterListsByType) {
  const std::vector<line_case_t> cases = {
      {"vantor:relu 256 256", 0, {{"isize", "256"}, {"size", "256"}, {"act", "relu"}}},
      {"vantor:relu", 0, {{"act", "relu"}}},
      {"vantor:log_softmax 4 3", 0, {{"isize", "4"}, {"size", "3"}, {"act", "log_softmax"}}},
      {"vantor:none 4", 0, {{"act", "none"}}},
      {"vantor:ctx_linear relu 4 3 5 2",
       1,
       {{"act", "relu"}, {"isize", "4"}, {"size", "3"}, {"ctx_size", "5"}, {"stride", "2"}}},
      {"vantor:torchlstm 8 16", 2, {{"isize", "8"}, {"size", "16"}}},
      {"vantor:torchbilstm 8 16", 2, {{"isize", "8"}, {"size", "16"}, {"type", "bi"}}},
      {"vantor:torchgru", 3, {}},
      {"vantor:torchbigru 8 16", 3, {{"isize", "8"}, {"size", "16"}, {"type", "bi"}}},
      {"vantor:act silu", 4, {{"act", "silu"}}},
      {"vantor:layernorm 6", 5, {{"num_features", "6"}}},
      {"vantor:layernorm 6 scale_mode", 5, {{"num_features", "6"}, {"scale_mode", "true"}}},
      {"vantor:relposenc 256 4", 6, {{"isize", "256"}, {"size", "4"}, {"num_features", "256"}, {"n_heads", "4"}}},
      {"vantor:selfatt 256 4", 7, {{"isize", "256"}, {"size", "4"}, {"size", "256"}, {"n_heads", "4"}}},
      {"vantor:mha a,b", 7, {{"args", "a,b"}}},
      {"vantor:bn1d 6", 8, {{"num_features", "6"}}},
      {"vantor:bn2d 3", 9, {{"num_features", "3"}}},
      {"vantor:conv1d 4 8 3 1 1 1 1",
       10,
       {{"isize", "4"}, {"size", "8"}, {"kernel", "3"}, {"stride", "1"}, {"padding", "1"}, {"dilation", "1"},
        {"groups", "1"}}},
      {"vantor:conv1d 4 8 3 1 1 1 1 no_bias",
       10,
       {{"isize", "4"}, {"size", "8"}, {"kernel", "3"}, {"stride", "1"}, {"padding", "1"}, {"dilation", "1"},
        {"groups", "1"}, {"no_bias", ""}}},
      {"vantor:cnn1d x", 10, {{"args", "x"}}},
      {"vantor:conv2d 1 2 3 4 5 6 7 8 9 10 11 12",
       11,
       {{"in_ch", "1"}, {"out_ch", "2"}, {"k_h", "3"}, {"k_w", "4"}, {"strd_h", "5"}, {"strd_w", "6"},
        {"pad_h_left", "7"}, {"pad_h_right", "8"}, {"pad_w_left", "9"}, {"pad_w_right", "10"}, {"dil_h", "11"},
        {"dil_w", "12"}}},
      {"vantor:maxpool2d 1 2 3 4 5 6 7 8",
       12,
       {{"k_h", "1"}, {"k_w", "2"}, {"strd_h", "3"}, {"strd_w", "4"}, {"pad_h", "5"}, {"pad_w", "6"},
        {"dil_h", "7"}, {"dil_w", "8"}}},
      {"vantor:avgpool2d 1 2 3 4 5 6",
       13,
       {{"k_h", "1"}, {"k_w", "2"}, {"strd_h", "3"}, {"strd_w", "4"}, {"pad_h", "5"}, {"pad_w", "6"}}},
      {"vantor:embedding 10 4", 14, {{"isize", "10"}, {"size", "4"}}},
      {"vantor:attlinear 4 4", 15, {{"isize", "4"}, {"size", "4"}}},
      {"vantor:residual store", 16, {{"store", ""}}},
      {"vantor:residual add 0.5 1", 16, {{"add", ""}, {"0.5", ""}, {"1", ""}, {"x_scale", "0.5"}, {"r_scale", "1"}}},
      {"vantor:residual add", 16, {{"add", ""}}},
  };
  for (const auto& c : cases) {
    const nn_description_line_t got = parse_description_line(tokens_of(c.line), c.line, 1, "DNET/n");
    EXPECT_EQ(got.type, c.type) << c.line;
    EXPECT_EQ(got.params, c.params) << c.line;
  }
}

struct refusal_t {
  std::string line;
  std::string message;
  bool incorrect_use;  // else model_not_found
};

TEST(DescriptionLine, RefusalsNameTheFault) {
  const std::vector<refusal_t> cases = {
      {"vantor:dense 4 4", "DNET/n:Unknown NN type: vantor:dense", false},
      {"vantor:lstm 4 4", "DNET/n:Unsupported NN type: vantor:lstm in line 3", false},
      {"vantor:bilstm", "DNET/n:Unsupported NN type: vantor:bilstm in line 3", false},
      {"vantor:conv1d 4 8 3 1 1 1", "DNET/n:Conv1d error num args: 7", true},
      {"vantor:conv1d 4 8 3 1 1 1 1 no_bias x", "DNET/n:Conv1d error num args: 10", true},
      {"vantor:cnn1d", "DNET/n:cnn1d error num args: 1", true},
      {"vantor:mha a b", "DNET/n:mha error num args: 3", true},
      {"vantor:ctx_linear relu 4 3", "DNET/n:Too few tokens for vantor:ctx_linear (4 of 6) in line 3: vantor:ctx_linear relu 4 3", true},
      {"vantor:act", "DNET/n:Too few tokens for vantor:act (1 of 2) in line 3: vantor:act", true},
      {"vantor:selfatt 256", "DNET/n:Too few tokens for vantor:selfatt (2 of 3) in line 3: vantor:selfatt 256", true},
      {"vantor:conv2d 1 2 3 4 5 6 7 8 9 10 11",
       "DNET/n:Too few tokens for vantor:conv2d (12 of 13) in line 3: vantor:conv2d 1 2 3 4 5 6 7 8 9 10 11", true},
      {"vantor:residual", "DNET/n:Too few tokens for vantor:residual (1 of 2) in line 3: vantor:residual", true},
      {"", "DNET/n:Empty layer line 3", true},
      {"   ", "DNET/n:Empty layer line 3", true},
  };
  for (const auto& c : cases) {
    nn_test::scoped_log_t log;
    const auto parse = [&] { parse_description_line(tokens_of(c.line), c.line, 3, "DNET/n"); };
    if (c.incorrect_use) {
      EXPECT_THROW(parse(), incorrect_use_exception) << c.line;
    } else {
      EXPECT_THROW(parse(), model_not_found_exception) << c.line;
    }
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, c.message)) << c.line;
  }
}

// Each description is loaded from an archive, bound to a network and run
// over its input: the output must match PyTorch's.
TEST(DnetCache, LoadsEveryLayerTypeOfTheFixtures) {
  for (const char* name : {"linear_linear", "linear_sigmoid", "linear_relu", "linear_tanh", "linear_log_softmax",
                           "linear_softmax", "linear_then_silu", "linear_then_glu", "mlp", "batchnorm1d",
                           "batchnorm2d", "layernorm", "embedding", "ctx_window", "splice", "residual",
                           "residual_splice"}) {
    SCOPED_TRACE(name);
    nn_test::scoped_log_t log;
    auto cache = load_net(file_bytes(std::string(name) + ".numpy"));
    EXPECT_TRUE(log.recorder->has(LOG_INFO, "DNET/base_net creating..."));
    EXPECT_TRUE(log.recorder->has(LOG_INFO, "DNET/base_net is created."));
    EXPECT_EQ(cache->tag(), "DNET/base_net");
    EXPECT_EQ(cache->kind(), 1);
    ASSERT_FALSE(cache->layers.empty());
    std::shared_ptr<dnet_base_t> net;
    make_dnet(net, 0);
    ASSERT_TRUE(net->set_model(cache));
    net->reset();
    const float_matrix_t input = nn_test::read_rows(std::string(name) + ".input.npy");
    nn_test::expect_rows_near(nn_test::run(*net, input), nn_test::read_rows(std::string(name) + ".expected.npy"),
                              1e-4f, name);
  }
}

TEST(DnetCache, SizePreservingLayersTakeThePreviousSize) {
  // linear(7 -> 5) then silu: the activation layer becomes 5 -> 5.
  auto after = load_net(file_bytes("linear_then_silu.numpy"));
  ASSERT_EQ(after->layers.size(), 2u);
  EXPECT_EQ(after->layers[1]->isize, 5);
  EXPECT_EQ(after->layers[1]->size, 5);
  // An activation as the first line: 1 -> 1.
  auto first = load_net("vantor:act relu\n" + file_bytes("linear_relu.numpy"));
  ASSERT_EQ(first->layers.size(), 2u);
  EXPECT_EQ(first->layers[0]->isize, 1);
  EXPECT_EQ(first->layers[0]->size, 1);
  EXPECT_EQ(first->layers[1]->isize, 7);
  EXPECT_EQ(first->layers[1]->size, 5);
}

// An activation after each fixture network gets that network's output
// width, read from its PyTorch output (not from the last layer's size field:
// a bidirectional layer puts out twice its size, a context layer its window,
// a skip connection what it was given). An embedding's output size is its
// count of ids (10), not the width of its rows.
TEST(DnetCache, SizePreservingLayersTakeThePreviousOutputWidth) {
  for (const char* name : {"bilstm_T1", "bigru_T1", "ctx_window", "embedding", "residual", "residual_splice"}) {
    SCOPED_TRACE(name);
    const long width = std::string(name) == "embedding"
                           ? 10
                           : nn_test::read_rows(std::string(name) + ".expected.npy").cols();
    auto cache = load_net(file_bytes(std::string(name) + ".numpy") + "vantor:act tanh\n");
    ASSERT_GE(cache->layers.size(), 2u);
    const auto& act = *cache->layers.back();
    EXPECT_EQ(act.isize, width);
    EXPECT_EQ(act.size, width);
    EXPECT_EQ(act.output_size(), width);
  }
}

// The last attention layer of attn_stack on its own: its width (4, the
// fixture's output width) comes from its weights and stays.
TEST(DnetCache, AttentionKeepsTheSizeOfItsWeights) {
  const std::string stack = file_bytes("attn_stack.numpy");
  const size_t at = stack.find("vantor:selfatt 4 1");
  ASSERT_NE(at, std::string::npos);
  auto cache = load_net(stack.substr(at));
  ASSERT_EQ(cache->layers.size(), 1u);
  EXPECT_EQ(cache->layers[0]->size, nn_test::read_rows("attn_stack.expected.npy").cols());
  EXPECT_EQ(cache->layers[0]->output_size(), 4);
}

TEST(DnetCache, LineSyntax) {
  // The type is compared lower-cased; runs of blanks make no tokens; a last
  // record without tensors still counts when its line feed is there.
  auto cache = load_net("  VANTOR:Act   relu\nvantor:ACT none\n");
  ASSERT_EQ(cache->layers.size(), 2u);
  EXPECT_EQ(cache->layers[0]->type_id(), 4);
  EXPECT_EQ(cache->layers[0]->activation(), 5);
  EXPECT_EQ(cache->layers[1]->activation(), 0);
  // A final line without a line feed is not a record.
  EXPECT_EQ(load_net("vantor:act relu\nvantor:act tanh")->layers.size(), 1u);
}

// Bytes after the last record without a line feed are no record, however
// many they are: the member ends there. A line of more than 64 KiB is no
// layer line and is refused, without being held.
TEST(DnetCache, TrailingBytesWithoutALineFeedEndTheMember) {
  const std::string linear = file_bytes("linear_relu.numpy");
  for (size_t tail : {size_t{65536}, size_t{65537}, size_t{1} << 24}) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(load_net(linear + std::string(tail, '\0'))->layers.size(), 1u);
  }
  for (size_t length : {size_t{65537}, size_t{1} << 24}) {
    SCOPED_TRACE(length);
    nn_test::scoped_log_t log;
    EXPECT_THROW(load_net(linear + std::string(length, 'x') + "\n"), model_not_found_exception);
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, "DNET/base_net:Line 2 has no line feed within 65536 bytes: base_net"));
  }
  EXPECT_THROW(load_net(linear + std::string(65536, 'x') + "\n"), model_not_found_exception);  // an unknown type
}

TEST(DnetCache, EmptyMembersGiveNoLayers) {
  for (const char* description : {"", "vantor:act relu"}) {
    nn_test::scoped_log_t log;
    auto cache = load_net(description);
    EXPECT_TRUE(cache->layers.empty()) << description;
    EXPECT_TRUE(log.recorder->has(LOG_INFO, "DNET/base_net creating..."));
    EXPECT_TRUE(log.recorder->has(LOG_INFO, "DNET/base_net is created."));
  }
}

TEST(DnetCache, StemComesFromTheExtraParameters) {
  const std::string path = testing::make_archive(
      "stems.zarc", {{"am.numpy", "vantor:act relu\n"}, {".numpy", "vantor:act none\nvantor:act tanh\n"}});
  auto named = make_dnet_cache("base_am", path, nullptr, std::make_shared<dnet_extra_params_t>("am"));
  EXPECT_EQ(std::dynamic_pointer_cast<dnet_cache_t>(named)->layers.size(), 1u);
  // No parameters, or parameters of another kind: the member ".numpy".
  for (std::shared_ptr<component_extra_params_t> params :
       {std::shared_ptr<component_extra_params_t>(), std::make_shared<component_extra_params_t>()}) {
    auto unnamed = make_dnet_cache("base_am", path, nullptr, params);
    EXPECT_EQ(std::dynamic_pointer_cast<dnet_cache_t>(unnamed)->layers.size(), 2u);
  }
}

TEST(DnetCache, MissingMember) {
  nn_test::scoped_log_t log;
  const std::string path = net_archive("vantor:act relu\n");
  EXPECT_THROW(dnet_cache_t("base_x", path, nullptr, std::make_shared<dnet_extra_params_t>("other")),
               model_not_found_exception);
  EXPECT_TRUE(log.recorder->has(LOG_ERROR, "DNET/base_x:DNN file not found: base_x"));
}

struct load_failure_t {
  std::string what;
  std::string description;
  std::string message;
  bool incorrect_use;
};

TEST(DnetCache, FailuresLeaveByException) {
  const std::string linear = file_bytes("linear_relu.numpy");
  // An attention layer of odd width 5 (its positional table needs column pairs).
  const std::string odd_attention = "vantor:selfatt 5 1\n" + attention_weights(5);
  const std::vector<load_failure_t> cases = {
      {"unknown type", linear + "vantor:gelu 5 5\n", "DNET/base_net:Unknown NN type: vantor:gelu", false},
      {"lstm first", "vantor:lstm 4 4\n", "DNET/base_net:Unsupported NN type: vantor:lstm in line 1", false},
      {"bilstm after a layer", linear + "vantor:bilstm 5 5\n",
       "DNET/base_net:Unsupported NN type: vantor:bilstm in line 2", false},
      {"empty line", "vantor:act relu\n\nvantor:act none\n", "DNET/base_net:Empty layer line 2", true},
      {"short line", linear + "vantor:bn1d\n",
       "DNET/base_net:Too few tokens for vantor:bn1d (1 of 2) in line 2: vantor:bn1d", true},
      {"mha count", "vantor:mha a b\n", "DNET/base_net:mha error num args: 3", true},
      {"no layer class", "vantor:relposenc 256 4\n", "Can't support layer type 6", true},
      {"set_params refuses", "vantor:ctx_linear relu -4 3 5 2\n", "DNET/base_net: Layer create problem: base_net",
       false},
      {"load refuses", "vantor:bn1d 3\n" + nn_test::f4_record("(3, 1)", {1, 2, 3}),
       "DNET/base_net: Layer loading problem: base_net", false},
      {"odd attention width", odd_attention, "DNET/base_net: Layer loading problem: base_net", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nn_test::scoped_log_t log;
    const std::string path = net_archive(c.description);
    const auto make = [&] { dnet_cache_t("base_net", path, nullptr, std::make_shared<dnet_extra_params_t>("net")); };
    if (c.incorrect_use) {
      EXPECT_THROW(make(), incorrect_use_exception);
    } else {
      EXPECT_THROW(make(), model_not_found_exception);
    }
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, c.message));
    EXPECT_FALSE(log.recorder->has(LOG_INFO, "DNET/base_net is created."));
  }
}

// Sizes a line states that its tensors do not have are refused, naming the
// layer and both shapes. The lines that state two billion are refused as
// outside the layer's declared range, before any tensor is read.
TEST(DnetCache, StatedSizesThatDisagreeWithTheTensorsAreRefused) {
  using nn_test::f4_record;
  const auto values = [](size_t n) { return std::vector<float>(n, 0.25f); };
  const std::string linear_3x5 = f4_record("(3, 5)", values(15)) + f4_record("(3,)", values(3));
  // Size 2, input 3: four gates of input and recurrent weights and biases.
  const std::string lstm_h2_i3 = f4_record("(8, 3)", values(24)) + f4_record("(8, 2)", values(16)) +
                                 f4_record("(8,)", values(8)) + f4_record("(8,)", values(8));
  const std::string conv2d_weights = f4_record("(2, 1, 3, 3)", values(18));
  const struct {
    const char* what;
    std::string description;
    const char* error;
  } cases[] = {
      {"linear output", "vantor:log_softmax 5 4\n" + linear_3x5,
       "nn_linear_layer_t::load(iof_t in) the description states size 4, isize 5 (shape [4, 5]) but the weights "
       "have the shape [3, 5]"},
      {"linear of two billion", "vantor:log_softmax 2000000000 2000000000\n" + linear_3x5,
       "nn_linear_layer_t: \"isize\": \"2000000000\" is outside 1 .. 1048576, what this processor can use"},
      {"lstm of two billion", "vantor:torchlstm 2000000000 2000000000\n" + lstm_h2_i3,
       "nn_lstm_layer_t: \"isize\": \"2000000000\" is outside 1 .. 1048576, what this processor can use"},
      {"context window of two billion", "vantor:ctx_linear relu 2000000000 2000000000 3 1\n" + linear_3x5,
       "nn_ctx_linear_layer_t: \"isize\": \"2000000000\" is outside 1 .. 1048576, what this processor can use"},
      {"embedding of two billion", "vantor:embedding 2000000000 2000000000\n" + f4_record("(3, 2)", values(6)),
       "nn_embedding_layer_t: \"isize\": \"2000000000\" is outside 1 .. 1048576, what this processor can use"},
      // "isize" is the row width, "size" the number of ids.
      {"embedding of 100 ids of 16 stated the other way round", "vantor:embedding 100 16\n" +
                                                                  f4_record("(100, 16)", values(1600)),
       "nn_embedding_layer_t::load(iof_t in) the description states size 16, isize 100 (shape [16, 100]) but the "
       "weights have the shape [100, 16]"},
      // Before, the stated attention width was dropped for the weights' (6 loaded as 8), the
      // heads past an int threw a bare std::out_of_range, "2.5" loaded as 2 heads and a
      // residual factor of 10^40 (inf in float) loaded.
      {"attention width other than its weights'", "vantor:selfatt 6 2\n" + attention_weights(8),
       "nn_attn_layer_t::load(iof_t in) the description states size 6 (shape [6]) but the weights have the shape "
       "[8]"},
      {"attention of a billion width", "vantor:mha size=1000000000;nheads=2\n" + attention_weights(8),
       "nn_attn_layer_t: \"size\": \"1000000000\" is outside 1 .. 1048576, what this processor can use"},
      {"attention heads past an int", "vantor:selfatt 8 4294967296\n" + attention_weights(8),
       "nn_attn_layer_t: \"n_heads\": \"4294967296\" is outside 1 .. 1048576, what this processor can use"},
      {"attention heads of a fraction", "vantor:selfatt 8 2.5\n" + attention_weights(8),
       "nn_attn_layer_t: \"n_heads\": \"2.5\" is not an integer in 1 .. 1048576"},
      {"residual factor of 10^40", "vantor:residual add 10000000000000000000000000000000000000000 1\n",
       "nn_residual_layer_t: \"x_scale\": \"10000000000000000000000000000000000000000\" is not a finite number: "
       "beyond the float range (about 3.4e38); the range is -1000 .. 1000"},
      {"residual factor past its range", "vantor:residual add 1 -1000.5\n",
       "nn_residual_layer_t: \"r_scale\": \"-1000.5\" is outside -1000 .. 1000, what this processor can use"},
      {"attention pooling of two billion", "vantor:attlinear 2000000000 2000000000\n" + linear_3x5,
       "nn_att_linear_layer_t: \"isize\": \"2000000000\" is outside 1 .. 1048576, what this processor can use"},
      // Each within its range, but 2^30 values a row and a history of 2^35; the
      // window of a 4 MB layer (2^20 outputs of one input) as wide.
      {"splice of the widest input over the longest context", "vantor:ctx_linear none 1048576 0 1024 64\n",
       "nn_ctx_linear_layer_t: a window of \"ctx_size\" 1024 frames of \"size\" 0 and \"isize\" 1048576 is "
       "1073741824 values wide, more than 1048576"},
      {"window of a million outputs over the longest context", "vantor:ctx_linear none 1 1048576 1024 1\n",
       "nn_ctx_linear_layer_t: a window of \"ctx_size\" 1024 frames of \"size\" 1048576 and \"isize\" 1 is "
       "1073741825 values wide, more than 1048576"},
      {"conv2d weights beyond the kernel", "vantor:conv2d 1 1 3 3 1 1 1 1 1 1 1 1\n" + conv2d_weights +
                                               f4_record("(1,)", values(1)),
       "Conv2d::load(iof_t in) 18 weights for 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nn_test::scoped_log_t log;
    EXPECT_THROW(load_net(c.description), model_not_found_exception);
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, c.error));
    const bool declared = std::string(c.error).find("::load") == std::string::npos;
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, declared ? "DNET/base_net: Layer create problem: base_net"
                                                      : "DNET/base_net: Layer loading problem: base_net"));
  }
  // The sizes the tensors have load as before.
  EXPECT_EQ(load_net("vantor:log_softmax 5 3\n" + linear_3x5)->layers.at(0)->output_size(), 3);
  const auto embedding = load_net("vantor:embedding 16 100\n" + f4_record("(100, 16)", values(1600)))->layers.at(0);
  EXPECT_EQ(embedding->output_size(), 100);
  EXPECT_EQ(embedding->input_size(), 16);
}

TEST(DnetCache, NetworksCloneTheTemplates) {
  // A final softmax becomes log-softmax in the network, not in the template.
  const std::string both = file_bytes("linear_softmax.numpy");
  auto cache = load_net(both.substr(0, both.rfind("vantor:act none\n")));
  ASSERT_EQ(cache->layers.size(), 1u);
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 0);
  ASSERT_TRUE(net->set_model(cache));
  EXPECT_EQ(cache->layers[0]->activation(), 3);
  EXPECT_EQ(net->output_size(), 5);
  EXPECT_EQ(net->input_size(), 7);
}

TEST(DnetCache, NetworksRefuseOtherComponents) {
  struct other_component_t : model_component_t {
    using model_component_t::model_component_t;
    std::string tag() const override { return "X"; }
    int kind() const override { return 2; }
  };
  nn_test::scoped_log_t log;
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 0);
  EXPECT_FALSE(net->set_model(std::make_shared<other_component_t>("x", "", nullptr, nullptr)));
  EXPECT_TRUE(log.recorder->has(LOG_ERROR, "Dnet loading... not a network component"));
}

}  // namespace
}  // namespace sonaro
