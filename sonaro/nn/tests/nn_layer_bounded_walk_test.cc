// The current generation's layer types, each declared key and option run at
// the values its range accepts (nn_layer_bounded_walk.h).

#include "sonaro/nn/tests/nn_layer_bounded_walk.h"

#include <string>
#include <vector>

#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using nn_layer_walk::small_layer_t;
using nn_layer_walk::values_t;

// The layer made with its settings as set_params takes them, as the
// description loader hands them over.
int run_layer(int level, const small_layer_t& small, const values_t& v, const nn_params_t& options, int rows) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, static_cast<uint32_t>(small.type_id));
  nn_params_t params = small.words;
  for (const auto& [key, value] : v) params.emplace_back(key, nn_layer_walk::number_text(value));
  if (!layer->set_params(params)) return 1;
  if (small.weight_count(v) > 0 && !layer->load(std::make_shared<nn_test::memory_reader_t>(small.tensors(v))))
    return 1;
  if (!options.empty() && !layer->set_options(options)) return 1;
  // A layer that takes its width from the one before has one channel here.
  if (layer->isize == -1) layer->isize = layer->size = 1;
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  if (!net->set_layers({layer})) return 1;
  float_matrix_t input;
  input.data = nn_layer_walk::input_rows(small, v, rows);
  nn_test::run(*net, input);
  return 0;
}

TEST(LayerSettings, EveryAcceptedValueOfEveryDeclaredKeyRunsWithinBounds) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a thread started in a forked child is not supported there";
#endif
  nn_test::scoped_log_t log;
  const int level = nn_test::runnable_levels().back();
  const auto run = [level](const small_layer_t& small, const values_t& v, const nn_params_t& options, int rows) {
    return nn_layer_walk::run_status(small, [&] { return run_layer(level, small, v, options, rows); });
  };
  // Most values run; the rest are refused by name when set up or loaded.
  EXPECT_GE(nn_layer_walk::walk_every_type(run), 100);
}

}  // namespace
}  // namespace sonaro
