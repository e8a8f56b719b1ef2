// Streaming, load and parameter checks of the convolution and pooling layers.
// "conv2d*" fixtures are written by tools/nn/make_nn_fixtures.py (PyTorch).

#include <gtest/gtest.h>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/tests/nn_tensor_bytes.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

constexpr float kFeatureMapTolerance = 1e-5f;
// Output tiles round with the size of their transformed terms; see
// kTileCaseTolerance in nn_layer_reference_test.cc.
constexpr float kTiledConvTolerance = 3e-5f;

nn_params_t conv_params(const std::string& strd_h, const std::string& k_h = "3") {
  return {{"in_ch", "1"},      {"out_ch", "1"},       {"k_h", k_h},          {"k_w", "1"},
          {"strd_h", strd_h},  {"strd_w", "1"},       {"pad_h_left", "1"},   {"pad_h_right", "1"},
          {"pad_w_left", "0"}, {"pad_w_right", "0"},  {"dil_h", "1"},        {"dil_w", "1"}};
}

float_matrix_t one_row(const float_matrix_t& m, size_t r) {
  float_matrix_t row;
  row.data.push_back(m.data[r]);
  return row;
}

// conv2d: 3 x 3 kernel, vertical stride 1, one zero row above and two below.
TEST(Conv2d, ChunksOfOneRowEqualTheWholeInput) {
  const float_matrix_t input = nn_test::read_rows("conv2d.input.npy");
  const float_matrix_t expected = nn_test::read_rows("conv2d.expected.npy");
  for (int level : nn_test::runnable_levels()) {
    auto net = nn_test::network(level, nn_test::read_description(level, "conv2d.numpy"));
    float_matrix_t joined;
    for (size_t r = 0; r < input.data.size(); ++r) {
      const bool final = r + 1 == input.data.size();
      const float_matrix_t out = nn_test::run(*net, one_row(input, r), final);
      // Two rows are needed before the first output row; the final row
      // brings the two padding rows below.
      EXPECT_EQ(out.rows(), r == 0 ? 0 : final ? 3 : 1) << "call " << r;
      joined.data.insert(joined.data.end(), out.data.begin(), out.data.end());
    }
    nn_test::expect_rows_near(joined, expected, kFeatureMapTolerance, "level " + std::to_string(level));

    // The final call returned the layer to the start of a stream.
    nn_test::expect_rows_near(nn_test::run(*net, input), expected, kFeatureMapTolerance, "second stream");
  }
}

// Side padding wider than the kernel's reach, so that some taps of an output
// column read only padding ("conv2d_wide_pad": on the left, horizontal stride
// 3; "conv2d_wide_right_pad": on the right from exactly the column after the
// last, horizontal stride 2). The whole input in one call, then row by row.
TEST(Conv2d, TapsInWideSidePaddingReadZero) {
  for (const char* name : {"conv2d_wide_pad", "conv2d_wide_right_pad"}) {
    const float_matrix_t input = nn_test::read_rows(std::string(name) + ".input.npy");
    const float_matrix_t expected = nn_test::read_rows(std::string(name) + ".expected.npy");
    for (int level : nn_test::runnable_levels()) {
      const std::string where = std::string(name) + " level " + std::to_string(level);
      auto net = nn_test::network(level, nn_test::read_description(level, std::string(name) + ".numpy"));
      nn_test::expect_rows_near(nn_test::run(*net, input), expected, kFeatureMapTolerance, where);
      float_matrix_t joined;
      for (size_t r = 0; r < input.data.size(); ++r) {
        const float_matrix_t out = nn_test::run(*net, one_row(input, r), r + 1 == input.data.size());
        joined.data.insert(joined.data.end(), out.data.begin(), out.data.end());
      }
      nn_test::expect_rows_near(joined, expected, kFeatureMapTolerance, where + " in rows");
    }
  }
}

// 3 x 3 kernels with enough channels run on 2 x 2 output tiles. Chunks of a
// fixed size end inside a tile (odd output rows per call), on a tile border,
// or leave a single output row; the last chunk is shorter and final.
TEST(Conv2d, TiledChunksOfEverySizeMatchPytorch) {
  for (const char* name : {"conv2d_tiles", "conv2d_tiles_uneven_pad", "conv2d_tiles_even"}) {
    const float_matrix_t input = nn_test::read_rows(std::string(name) + ".input.npy");
    const float_matrix_t expected = nn_test::read_rows(std::string(name) + ".expected.npy");
    for (int level : nn_test::runnable_levels()) {
      auto net = nn_test::network(level, nn_test::read_description(level, std::string(name) + ".numpy"));
      for (size_t chunk : {1, 2, 3, 4, 5, 7}) {
        const std::string where = std::string(name) + " level " + std::to_string(level) + " chunks of " +
                                  std::to_string(chunk);
        float_matrix_t joined;
        for (size_t at = 0; at < input.data.size(); at += chunk) {
          const size_t end = std::min(at + chunk, input.data.size());
          float_matrix_t block;
          block.data.assign(input.data.begin() + at, input.data.begin() + end);
          const float_matrix_t out = nn_test::run(*net, block, end == input.data.size());
          joined.data.insert(joined.data.end(), out.data.begin(), out.data.end());
        }
        nn_test::expect_rows_near(joined, expected, kTiledConvTolerance, where);
      }
    }
  }
}

// A conv2d layer's tensors: the kernel [out_ch, in_ch, k_h, k_w] and the bias.
iof_t conv2d_tensors(const std::string& kernel_shape, const std::vector<float>& kernel, const std::vector<float>& bias) {
  return std::make_shared<nn_test::memory_reader_t>(
      nn_test::f4_record(kernel_shape, kernel) + nn_test::f4_record("(" + std::to_string(bias.size()) + ",)", bias));
}

TEST(Conv2d, ShortFinalChunkKeepsRowsUntilReset) {
  for (int level : nn_test::runnable_levels()) {
    auto layer = nn_test::layer_for(level, 11, conv_params("1", "4"));
    ASSERT_TRUE(layer->load(conv2d_tensors("(1, 1, 4, 1)", {0, 0, 0, 0}, {0})));
    auto net = nn_test::network(level, {layer});
    net->reset();
    // Hp = 1 + 1 + 1 < 4: no output, and the row stays pending.
    EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{1.0f}}), 1).rows(), 0);
    // Pending row 1 then 2: padded 0,1,2,0 gives one row of sum 3.
    float_matrix_t out = nn_test::run(*net, *nn_test::rows_of({{2.0f}}), 1);
    ASSERT_EQ(out.rows(), 1);
    EXPECT_EQ(out.data[0][0], 0.0f);  // zero weights: the bias
    net->reset();
    EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{2.0f}}), 1).rows(), 0);
  }
}

// The kernel a description states is made only when tensors of its size
// load: 2^20 channels in and out would take 40 TB, and a count past 64 bits
// cannot be made at all. A layer never loaded refuses to run.
TEST(Conv2d, StatedKernelCostsNothingUntilItsTensorsLoad) {
  for (int level : nn_test::runnable_levels()) {
    nn_params_t huge = conv_params("1");
    huge[0].second = huge[1].second = "1048576";
    auto layer = nn_test::layer_for(level, 11, huge);
    nn_test::scoped_log_t log;
    EXPECT_FALSE(layer->load(conv2d_tensors("(1, 1, 3, 1)", {1, 2, 3}, {0}))) << level;

    nn_params_t uncountable = conv_params("1");
    for (auto& [key, value] : uncountable) {
      if (key == "in_ch" || key == "out_ch" || key == "k_h" || key == "k_w") value = "2147483647";
    }
    std::shared_ptr<nn_layer_t> refused;
    make_layer_for_level(level, refused, 11);
    EXPECT_FALSE(refused->set_params(uncountable)) << level;

    auto unloaded = nn_test::layer_for(level, 11, conv_params("1"));
    auto net = nn_test::network(level, {unloaded});
    net->reset();
    EXPECT_THROW(nn_test::run(*net, *nn_test::rows_of({{1.0f}, {2.0f}, {3.0f}}), 1), runtime_exception) << level;
  }
}

TEST(Conv2d, RefusesBadStrides) {
  struct refused_t {
    std::string strd_h, k_h;
    bool accepted;
  };
  const refused_t cases[] = {{"3", "3", true}, {"4", "3", false}, {"0", "3", false}, {"1", "1", true},
                             {"2", "1", false}};
  for (const auto& c : cases) {
    std::shared_ptr<nn_layer_t> layer;
    make_layer_for_level(1, layer, 11);
    nn_test::scoped_log_t log;
    EXPECT_EQ(layer->set_params(conv_params(c.strd_h, c.k_h)), c.accepted) << c.strd_h << " " << c.k_h;
  }
}

TEST(Conv2d, LoadRefusesMalformedTensors) {
  const std::vector<float> six(6, 0.5f), five(5, 0.5f), two(2, 0.1f);
  struct load_case_t {
    std::string stream;
    std::string message;  // empty: any ERROR line
  };
  // in_ch 1, out_ch 2, 3 x 1 kernel: 6 weights, 2 biases.
  const load_case_t cases[] = {
      {nn_test::f4_record("(2, 3)", six) + nn_test::f4_record("(2,)", two), "Conv2d::load(iof_t in) cur_dim_size != 4"},
      {nn_test::f4_record("(1, 2, 1, 3, 1)", six) + nn_test::f4_record("(2,)", two),
       "Conv2d::load(iof_t in) cur_dim_size != 4"},
      {nn_test::f4_record("(2, 1, 3, 1)", six) + nn_test::f4_record("(1, 2)", two),
       "Conv2d::load(iof_t in) cur_dim_size != 1"},
      {nn_test::f4_record("(1, 1, 5, 1)", five) + nn_test::f4_record("(2,)", two), ""},
      {nn_test::f4_record("(2, 1, 3, 1)", six) + nn_test::f4_record("(1,)", {0.1f}), ""},
  };
  nn_params_t params = conv_params("1");
  params[1].second = "2";
  for (const auto& c : cases) {
    nn_test::scoped_log_t log;
    auto layer = nn_test::layer_for(1, 11, params);
    EXPECT_FALSE(layer->load(std::make_shared<nn_test::memory_reader_t>(c.stream))) << c.message;
    if (!c.message.empty()) EXPECT_TRUE(log.recorder->has(LOG_ERROR, c.message));
    else EXPECT_FALSE(log.recorder->lines.empty());
  }
  auto layer = nn_test::layer_for(1, 11, params);
  EXPECT_TRUE(layer->load(std::make_shared<nn_test::memory_reader_t>(nn_test::f4_record("(2, 1, 3, 1)", six) +
                                                                     nn_test::f4_record("(2,)", two))));
}

std::shared_ptr<nn_layer_t> pool(int level, uint32_t type, int pad) {
  nn_params_t params = {{"k_h", "2"}, {"k_w", "2"}, {"strd_h", "1"}, {"strd_w", "1"},
                        {"pad_h", std::to_string(pad)}, {"pad_w", std::to_string(pad)}};
  if (type == 12) params.insert(params.end(), {{"dil_h", "1"}, {"dil_w", "1"}});
  auto layer = nn_test::layer_for(level, type, params);
  layer->isize = layer->size = 1;
  return layer;
}

TEST(Pool2d, PaddingCountsAsZero) {
  const auto input = nn_test::rows_of({{-3.0f, -2.0f}, {-4.0f, -5.0f}});
  for (int level : nn_test::runnable_levels()) {
    // Max: every window touching the padding yields 0; the inside one the largest negative.
    auto max_net = nn_test::network(level, {pool(level, 12, 1)});
    const float_matrix_t max_out = nn_test::run(*max_net, input);
    ASSERT_EQ(max_out.rows(), 3);
    ASSERT_EQ(max_out.data[1].size(), 3u);
    EXPECT_EQ(max_out.data[0][0], 0.0f);
    EXPECT_EQ(max_out.data[1][1], -2.0f);
    EXPECT_EQ(nn_test::run(*nn_test::network(level, {pool(level, 12, 0)}), input).data[0][0], -2.0f);
    // Average: a corner window holds one input value and divides by 4.
    const float_matrix_t avg_out = nn_test::run(*nn_test::network(level, {pool(level, 13, 1)}), input);
    ASSERT_EQ(avg_out.rows(), 3);
    EXPECT_FLOAT_EQ(avg_out.data[0][0], -0.75f);
    EXPECT_FLOAT_EQ(avg_out.data[2][2], -1.25f);
    EXPECT_FLOAT_EQ(avg_out.data[1][1], -3.5f);
  }
}

TEST(Pool2d, NamesAndTypeIds) {
  const std::pair<uint32_t, const char*> cases[] = {
      {11, "sonaro::Conv2d"}, {12, "sonaro::MaxPool2d"}, {13, "sonaro::AvgPool2d"}};
  for (int level : nn_test::runnable_levels())
    for (const auto& [type, name] : cases) {
      std::shared_ptr<nn_layer_t> layer;
      make_layer_for_level(level, layer, type);
      EXPECT_EQ(layer->name(), name);
      EXPECT_EQ(layer->type_id(), static_cast<int>(type));
      EXPECT_EQ(layer->clone()->type_id(), static_cast<int>(type));
    }
}

}  // namespace
}  // namespace sonaro
