// The current generation's layer types, each declared key and option run at
// the values its range accepts (nn_layer_bounded_walk.h).

#include "sonaro/nn/tests/nn_layer_bounded_walk.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using nn_layer_walk::small_layer_t;
using nn_layer_walk::values_t;
using nn_layer_walk::whole;
using nn_test::f4_record;

std::string shape(std::initializer_list<int> dims) {
  std::string text = "(";
  for (int d : dims) text += std::to_string(d) + ", ";
  return text.substr(0, text.size() - (dims.size() == 1 ? 1 : 2)) + ")";
}

std::string record(std::initializer_list<int> dims) {
  size_t n = 1;
  for (int d : dims) n *= static_cast<size_t>(d);
  return f4_record(shape(dims), std::vector<float>(n, 0.01f));
}

size_t product(std::initializer_list<double> dims) {
  double n = 1;
  for (double d : dims) n *= d < 1 ? 1 : d;
  return n > 1e18 ? ~size_t{0} : static_cast<size_t>(n);
}

// A weight of `out` x `in` and a bias of `out`.
small_layer_t affine(int type_id, nn_params_t words = {}) {
  return {type_id,
          {{"isize", 4}, {"size", 3}},
          std::move(words),
          {},
          [](const values_t& v) { return product({v.at("size"), v.at("isize") + 1}); },
          [](const values_t& v) { return record({whole(v, "size"), whole(v, "isize")}) + record({whole(v, "size")}); },
          [](const values_t& v) { return whole(v, "isize"); }};
}

// Gates of input and recurrent weights and two biases.
small_layer_t recurrent(int type_id, int gates) {
  return {type_id,
          {{"isize", 4}, {"size", 3}},
          {},
          {},
          [gates](const values_t& v) { return product({gates * v.at("size"), v.at("isize") + v.at("size") + 2}); },
          [gates](const values_t& v) {
            const int g = gates * whole(v, "size");
            return record({g, whole(v, "isize")}) + record({g, whole(v, "size")}) + record({g}) + record({g});
          },
          [](const values_t& v) { return whole(v, "isize"); }};
}

small_layer_t norm(int type_id, int records, int columns) {
  return {type_id,
          {{"num_features", 4}},
          {},
          {},
          [records](const values_t& v) { return product({records * v.at("num_features")}); },
          [records](const values_t& v) {
            std::string bytes;
            for (int i = 0; i < records; ++i) bytes += record({whole(v, "num_features")});
            return bytes;
          },
          [columns](const values_t& v) { return whole(v, "num_features") * columns; }};
}

small_layer_t unweighted(int type_id, values_t settings, nn_params_t words, int width) {
  return {type_id, std::move(settings), std::move(words), {}, [](const values_t&) { return size_t{0}; },
          [](const values_t&) { return std::string(); }, [width](const values_t&) { return width; }};
}

const std::vector<small_layer_t>& small_layers() {
  static const std::vector<small_layer_t> layers = {
      affine(LAYER_LINEAR, {{"act", "none"}}),
      recurrent(LAYER_LSTM, 4),
      recurrent(LAYER_GRU, 3),
      {LAYER_CTX_LINEAR,
       {{"isize", 4}, {"size", 3}, {"ctx_size", 3}, {"stride", 1}},
       {{"act", "none"}},
       {},
       [](const values_t& v) { return product({v.at("size"), v.at("isize") + 1}); },
       [](const values_t& v) {
         return v.at("size") == 0 ? std::string()
                                  : record({whole(v, "size"), whole(v, "isize")}) + record({whole(v, "size")});
       },
       [](const values_t& v) { return whole(v, "isize"); }},
      // "isize" is the row width, "size" the number of ids.
      {LAYER_EMBEDDING,
       {{"isize", 4}, {"size", 10}},
       {},
       {},
       [](const values_t& v) { return product({v.at("size"), v.at("isize")}); },
       [](const values_t& v) { return record({whole(v, "size"), whole(v, "isize")}); },
       [](const values_t&) { return 1; }},
      {LAYER_CONV1D,
       {{"isize", 4}, {"size", 4}, {"kernel", 3}, {"stride", 1}, {"dilation", 1}, {"groups", 1}, {"padding", 1}},
       {},
       {{"in_channels", "isize"}, {"out_channels", "size"}, {"kernel_size", "kernel"}, {"left_pad", "padding"},
        {"right_pad", "padding"}},
       [](const values_t& v) { return product({v.at("size"), v.at("isize") + 1, v.at("kernel")}); },
       // Rows of kernel x isize, or of isize for a kernel of 1; a depthwise
       // layer's isize rows of the kernel.
       [](const values_t& v) {
         const int k = whole(v, "kernel");
         const int isize = whole(v, "isize");
         const int size = whole(v, "size");
         const std::string weight = k == 1                    ? record({size, isize})
                                    : whole(v, "groups") == 1 ? record({size, k * isize})
                                                              : record({isize, k});
         return weight + record({size});
       },
       [](const values_t& v) { return whole(v, "isize"); }},
      {LAYER_CONV2D,
       {{"in_ch", 1}, {"out_ch", 1}, {"k_h", 3}, {"k_w", 3}, {"strd_h", 1}, {"strd_w", 1}, {"pad_h_left", 1},
        {"pad_h_right", 1}, {"pad_w_left", 1}, {"pad_w_right", 1}, {"dil_h", 1}, {"dil_w", 1}},
       {},
       {},
       [](const values_t& v) { return product({v.at("out_ch"), v.at("in_ch"), v.at("k_h"), v.at("k_w")}); },
       [](const values_t& v) {
         return record({whole(v, "out_ch"), whole(v, "in_ch"), whole(v, "k_h"), whole(v, "k_w")}) +
                record({whole(v, "out_ch")});
       },
       [](const values_t& v) { return whole(v, "in_ch") * 8; }},
      unweighted(LAYER_MAX_POOL2D,
                 {{"k_h", 2}, {"k_w", 2}, {"strd_h", 1}, {"strd_w", 1}, {"pad_h", 0}, {"pad_w", 0}, {"dil_h", 1},
                  {"dil_w", 1}},
                 {}, 8),
      norm(LAYER_BATCH_NORM_1D, 4, 1),
      norm(LAYER_BATCH_NORM_2D, 4, 8),
      unweighted(LAYER_AVG_POOL2D, {{"k_h", 2}, {"k_w", 2}, {"strd_h", 1}, {"strd_w", 1}, {"pad_h", 0}, {"pad_w", 0}},
                 {}, 8),
      affine(LAYER_ATT_LINEAR),
      unweighted(LAYER_ACT, {}, {{"act", "relu"}}, 4),
      unweighted(LAYER_RESIDUAL, {{"x_scale", 1}, {"r_scale", 1}}, {{"add", ""}}, 4),
      norm(LAYER_LAYER_NORM, 2, 1),
      {LAYER_ATTENTION,
       {{"size", 8}, {"n_heads", 2}, {"lctx", 10}, {"rctx", 2}},
       {},
       {{"nheads", "n_heads"}},
       [](const values_t& v) { return product({5 * v.at("size") + 6, v.at("size")}); },
       [](const values_t& v) {
         const int d = whole(v, "size");
         std::string bytes;
         for (int i = 0; i < 11; ++i) bytes += i % 2 == 0 && i <= 8 ? record({d, d}) : record({d});
         return bytes;
       },
       [](const values_t& v) { return whole(v, "size"); }},
  };
  return layers;
}

std::string number_text(double value) { return testing::decimal(value, value == static_cast<int64_t>(value) ? 0 : 6); }

int run_layer(int level, const small_layer_t& small, const values_t& v, const nn_params_t& options, int rows) {
  try {
    std::shared_ptr<nn_layer_t> layer;
    make_layer_for_level(level, layer, static_cast<uint32_t>(small.type_id));
    nn_params_t params = small.words;
    for (const auto& [key, value] : v) params.emplace_back(key, number_text(value));
    if (!layer->set_params(params)) return 1;
    if (small.weight_count(v) > 0 && !layer->load(std::make_shared<nn_test::memory_reader_t>(small.tensors(v))))
      return 1;
    if (!options.empty() && !layer->set_options(options)) return 1;
    // A layer that takes its width from the one before has one channel here.
    if (layer->isize == -1) layer->isize = layer->size = 1;
    std::shared_ptr<dnet_base_t> net;
    make_dnet_for_level(level, net, 0);
    if (!net->set_layers({layer})) return 1;
    const int width = std::max(1, small.input_width(v));
    // At most 2^20 values in all: a row of the widest layer is that wide.
    const size_t count = std::clamp<size_t>((size_t{1} << 20) / static_cast<size_t>(width), 1, rows);
    float_matrix_t input;
    input.data.assign(count, std::vector<float>(static_cast<size_t>(width), 0.0f));
    nn_test::run(*net, input);
  } catch (const runtime_exception&) {
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%d: %s\n", small.type_id, e.what());
    return 2;
  }
  return 0;
}

TEST(LayerSettings, EveryAcceptedValueOfEveryDeclaredKeyRunsWithinBounds) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a thread started in a forked child is not supported there";
#endif
  nn_test::scoped_log_t log;
  const int level = nn_test::runnable_levels().back();
  const auto run = [level](const small_layer_t& small, const values_t& v, const nn_params_t& options, int rows) {
    return run_layer(level, small, v, options, rows);
  };
  // Most values run; the rest are refused by name when set up or loaded.
  EXPECT_GE(nn_layer_walk::walk_every_type(small_layers(), run), 100);
}

}  // namespace
}  // namespace sonaro
