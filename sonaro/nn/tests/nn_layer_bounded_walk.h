#pragma once
// Every declared key and run-time option of every layer type, set to each
// value its range accepts among 0, -1 and the range's ends, in a small layer
// built here with the weights those settings ask for, and run forward over a
// few rows in a child held to a memory and a time bound: it runs, or the
// layer refuses it when set up or loaded. A key whose weights at a value
// would be beyond a few MB is not run: load compares such a size with the
// tensors before sizing anything, so the weights a model holds bound it.
// Included by the tests of both generations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/accepted_setting_values.h"
#include "sonaro/core/tests/bounded_child.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/nn/tests/nn_tensor_bytes.h"

namespace sonaro::nn_layer_walk {

using values_t = std::map<std::string, double>;

// A small layer of one type: its settings at sensible values, and from the
// settings as walked, the tensors it loads (their value count first, so
// that one too large is not built) and the width of its input rows.
struct small_layer_t {
  int type_id;
  values_t settings;
  nn_params_t words = {};  // the settings that are not numbers
  // Keys that are another spelling of one of the settings: walked, both
  // take the value.
  std::map<std::string, std::string> aliases = {};
  std::function<size_t(const values_t&)> weight_count;
  std::function<std::string(const values_t&)> tensors;
  std::function<int(const values_t&)> input_width;
};

// Weights of more values than these are not built: 16 MB.
inline constexpr size_t kMaxWeights = size_t{1} << 22;

inline int whole(const values_t& v, const char* key) { return static_cast<int>(v.at(key)); }

inline std::string shape(std::initializer_list<int> dims) {
  std::string text = "(";
  for (int d : dims) text += std::to_string(d) + ", ";
  return text.substr(0, text.size() - (dims.size() == 1 ? 1 : 2)) + ")";
}

inline std::string record(std::initializer_list<int> dims) {
  size_t n = 1;
  for (int d : dims) n *= static_cast<size_t>(d);
  return nn_test::f4_record(shape(dims), std::vector<float>(n, 0.01f));
}

inline size_t product(std::initializer_list<double> dims) {
  double n = 1;
  for (double d : dims) n *= d < 1 ? 1 : d;
  return n > 1e18 ? ~size_t{0} : static_cast<size_t>(n);
}

// A weight of `out` x `in` and a bias of `out`.
inline small_layer_t affine(int type_id, nn_params_t words = {}) {
  return {type_id,
          {{"isize", 4}, {"size", 3}},
          std::move(words),
          {},
          [](const values_t& v) { return product({v.at("size"), v.at("isize") + 1}); },
          [](const values_t& v) { return record({whole(v, "size"), whole(v, "isize")}) + record({whole(v, "size")}); },
          [](const values_t& v) { return whole(v, "isize"); }};
}

// Gates of input and recurrent weights and two biases.
inline small_layer_t recurrent(int type_id, int gates) {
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

inline small_layer_t norm(int type_id, int records, int columns) {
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

inline small_layer_t unweighted(int type_id, values_t settings, nn_params_t words, int width) {
  return {type_id, std::move(settings), std::move(words), {}, [](const values_t&) { return size_t{0}; },
          [](const values_t&) { return std::string(); }, [width](const values_t&) { return width; }};
}

// One small layer of each type, with its weights.
inline const std::vector<small_layer_t>& small_layers() {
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
#if SONARO_LEGACY
       {{"in_ch", 1}, {"out_ch", 1}, {"k_h", 3}, {"k_w", 3}, {"strd_h", 1}, {"strd_w", 1}, {"pad_h", 1},
        {"pad_w", 1}, {"dil_h", 1}, {"dil_w", 1}},
       {{"act", "none"}, {"pad_mode", "zeros"}},
#else
       {{"in_ch", 1}, {"out_ch", 1}, {"k_h", 3}, {"k_w", 3}, {"strd_h", 1}, {"strd_w", 1}, {"pad_h_left", 1},
        {"pad_h_right", 1}, {"pad_w_left", 1}, {"pad_w_right", 1}, {"dil_h", 1}, {"dil_w", 1}},
       {},
#endif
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
#if SONARO_LEGACY
      unweighted(LAYER_RESIDUAL, {}, {{"add", ""}}, 4),
#else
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
#endif
  };
  return layers;
}

// A setting as a description or a parameter list writes it.
inline std::string number_text(double value) {
  return testing::decimal(value, value == static_cast<double>(static_cast<int64_t>(value)) ? 0 : 6);
}

// The input of a run: `rows` rows as wide as the layer takes, at most 2^20
// values in all (a row of the widest layer is that wide).
inline std::vector<std::vector<float>> input_rows(const small_layer_t& small, const values_t& v, int rows) {
  const size_t width = static_cast<size_t>(std::max(1, small.input_width(v)));
  const size_t count = std::clamp<size_t>((size_t{1} << 20) / width, 1, static_cast<size_t>(rows));
  return std::vector<std::vector<float>>(count, std::vector<float>(width, 0.0f));
}

// What `run` answers; 1 for a runtime_exception, 2 (told on stderr) for any
// other exception.
inline int run_status(const small_layer_t& small, const std::function<int()>& run) {
  try {
    return run();
  } catch (const runtime_exception&) {
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "layer type %d: %s\n", small.type_id, e.what());
    return 2;
  }
}

// Set up, loaded and run over `rows` rows: 0 ran, 1 refused by the layer (set
// up or load answered false, or a runtime_exception), 2 anything else.
using layer_run_t = std::function<int(const small_layer_t&, const values_t&, const nn_params_t& options, int rows)>;

// Each value of each key of `type`, and each of its options beside the
// small layer's settings; answers how many runs went through.
inline int walk_type(const layer_settings_t& type, const small_layer_t& small, const layer_run_t& run) {
  int ran = 0;
  if (type.keys.empty() && type.options.empty()) return ran;
  const auto bounded = [&](const values_t& v, const nn_params_t& options, const std::string& what,
                           std::initializer_list<int> accepted = {0, 1}) {
    const testing::child_outcome_t outcome = testing::run_in_bounded_child([&] { return run(small, v, options, 20); });
    EXPECT_EQ(testing::bounded_child_fault(outcome, accepted), "") << type.layer << " " << what;
    ran += outcome.exited && outcome.status == 0;
  };
  // The small layer itself runs, or the walk would pass on refusals alone.
  bounded(small.settings, {}, "as built", {0});
  for (const numeric_setting_t& setting : type.keys) {
    for (double value : testing::accepted_setting_numbers(setting)) {
      values_t v = small.settings;
      v[std::string(setting.key)] = value;
      if (const auto alias = small.aliases.find(std::string(setting.key)); alias != small.aliases.end())
        v[alias->second] = value;
      if (small.weight_count(v) > kMaxWeights) continue;
      bounded(v, {}, std::string(setting.key) + "=" + testing::setting_text(setting, value));
    }
  }
  for (const numeric_setting_t& setting : type.options) {
    for (double value : testing::accepted_setting_numbers(setting)) {
      const std::string text = testing::setting_text(setting, value);
      bounded(small.settings, {{std::string(setting.key), text}}, "option " + std::string(setting.key) + "=" + text);
    }
  }
  return ran;
}

// The walk over every entry of kLayerSettings; an entry without a small
// layer fails. Answers how many runs went through.
inline int walk_every_type(const layer_run_t& run) {
  const std::vector<small_layer_t>& layers = small_layers();
  int ran = 0;
  for (const layer_settings_t& type : kLayerSettings) {
    const small_layer_t* small = nullptr;
    for (const small_layer_t& s : layers) small = s.type_id == type.type_id ? &s : small;
    if (!small) {
      ADD_FAILURE() << "no small layer of " << type.layer;
      continue;
    }
    ran += walk_type(type, *small, run);
  }
  return ran;
}

}  // namespace sonaro::nn_layer_walk
