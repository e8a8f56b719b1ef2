// The legacy generation's layer types, each declared key and option run at
// the values its range accepts (nn_layer_bounded_walk.h), from a description
// line read by the loader's line reader.

#include "sonaro/nn/tests/nn_layer_bounded_walk.h"

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/split_string.h"
#include "sonaro/nn/nn_description_line.h"
#include "sorvik0/nn/tests/legacy_nn_test_support.h"

namespace sonaro {
namespace {

using nn_layer_walk::small_layer_t;
using nn_layer_walk::values_t;

// The line of a layer type: its type word, whether "isize size" lead, and
// the keys that follow in order.
struct line_form_t {
  int type_id;
  const char* type;
  bool sized;
  std::vector<const char*> keys;
};

const std::vector<line_form_t>& line_forms() {
  static const std::vector<line_form_t> forms = {
      {LAYER_LINEAR, "vantor:none", true, {}},
      {LAYER_LSTM, "vantor:torchlstm", true, {}},
      {LAYER_GRU, "vantor:torchgru", true, {}},
      {LAYER_CTX_LINEAR, "vantor:ctx_linear", false, {"act", "isize", "size", "ctx_size", "stride"}},
      {LAYER_EMBEDDING, "vantor:embedding", true, {}},
      {LAYER_CONV1D, "vantor:conv1d", false, {"isize", "size", "kernel", "stride", "padding", "dilation", "groups"}},
      {LAYER_CONV2D,
       "vantor:conv2d",
       false,
       {"act", "in_ch", "out_ch", "k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w", "pad_mode", "dil_h", "dil_w"}},
      {LAYER_MAX_POOL2D, "vantor:maxpool2d", false, {"k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w", "dil_h", "dil_w"}},
      {LAYER_BATCH_NORM_1D, "vantor:bn1d", false, {"num_features"}},
      {LAYER_BATCH_NORM_2D, "vantor:bn2d", false, {"num_features"}},
      {LAYER_AVG_POOL2D, "vantor:avgpool2d", false, {"k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w"}},
      {LAYER_ATT_LINEAR, "vantor:attlinear", true, {}},
      {LAYER_ACT, "vantor:act", false, {"act"}},
      {LAYER_RESIDUAL, "vantor:residual", false, {"add"}},
  };
  return forms;
}

std::string setting_word(const small_layer_t& small, const values_t& v, const std::string& key) {
  if (const auto number = v.find(key); number != v.end()) return nn_layer_walk::number_text(number->second);
  for (const auto& [word, value] : small.words)
    if (word == key) return value.empty() ? word : value;
  ADD_FAILURE() << "no setting " << key << " of layer type " << small.type_id;
  return "";
}

// The small layer's description line.
std::string description_line(const small_layer_t& small, const values_t& v) {
  for (const line_form_t& form : line_forms()) {
    if (form.type_id != small.type_id) continue;
    std::string line = form.type;
    if (form.sized) line += " " + setting_word(small, v, "isize") + " " + setting_word(small, v, "size");
    for (const char* key : form.keys) line += " " + setting_word(small, v, key);
    return line;
  }
  ADD_FAILURE() << "no description line of layer type " << small.type_id;
  return "";
}

// The line read as the description loader reads it, the layer made from
// what it gives and loaded from the tensors.
int run_description(const small_layer_t& small, const values_t& v, const nn_params_t& options, int rows) {
  const std::string line = description_line(small, v);
  nn_description_line_t read;
  try {
    read = parse_description_line(split_string(line, " "), line, 1, "walk");
  } catch (const engine_exception_base&) {
    return 1;
  }
  std::shared_ptr<nn_layer_t> layer;
  make_layer(layer, read.type);
  if (!layer->set_params(read.params)) return 1;
  if (small.weight_count(v) > 0 && !layer->load(std::make_shared<nn_test::memory_reader_t>(small.tensors(v))))
    return 1;
  // A layer that takes its width from the one before has one channel here.
  if (layer->isize == -1) layer->isize = layer->size = 1;
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 0);
  if (!net->set_layers({layer})) return 1;
  std::string text;
  for (const auto& [key, value] : options) text += key + "=" + value + ";";
  if (!text.empty()) net->set_options(text);
  legacy_nn_test::run(*net, legacy_nn_test::matrix_of(nn_layer_walk::input_rows(small, v, rows)));
  return 0;
}

TEST(LegacyLayerSettings, EveryAcceptedValueOfEveryDeclaredKeyRunsWithinBounds) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a thread started in a forked child is not supported there";
#endif
  legacy_nn_test::log_recorder_t log;
  const auto run = [](const small_layer_t& small, const values_t& v, const nn_params_t& options, int rows) {
    return nn_layer_walk::run_status(small, [&] { return run_description(small, v, options, rows); });
  };
  EXPECT_GE(nn_layer_walk::walk_every_type(run), 80);
}

}  // namespace
}  // namespace sonaro
