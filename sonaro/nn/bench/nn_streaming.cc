// A recurrent acoustic network (linear 80 -> 256 relu, two LSTMs H = 256,
// linear 256 -> 128 log-softmax) over 12 s of frames, streamed in pushes of a
// few frames and in one whole pass, both measured in the same run in thread CPU time; "ratio" is
// streamed time over whole-pass time. BM_LinearRows times one 256 -> 1024
// linear product on the few rows of a streaming push. BM_FirstTouch runs the
// bundled acoustic network (models/numbers-ru) over 6001 rows in child
// processes (nn_first_touch.h): the first pass of a fresh process, a new
// network's pass after the first is gone, the same network again, each with
// the normal heap and with one that keeps its pages; "ratio" is the new
// network's time on the normal heap over its time on the retaining heap.

#include <benchmark/benchmark.h>
#include <string>

#include "sonaro/core/log.h"
#include "sonaro/nn/bench/nn_bench_support.h"
#include "sonaro/nn/bench/nn_first_touch.h"
#include "sonaro/nn/nn_dnet_cache.h"

namespace sonaro::nn_bench {
namespace {

constexpr int kStreamFrames = 1200;

std::shared_ptr<float_matrix_t> rows_of(const float_matrix_t& all, int first, int count) {
  auto m = std::make_shared<float_matrix_t>();
  m->data.assign(all.data.begin() + first, all.data.begin() + first + count);
  return m;
}

void BM_StreamedVsWhole(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int push = static_cast<int>(state.range(1));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(4);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({linear(level, 80, 256, "relu", rng), recurrent(level, 2, 4, 256, 256, false, rng), recurrent(level, 2, 4, 256, 256, false, rng),
                   linear(level, 256, 128, "log_softmax", rng)});
  const auto all = random_frames(kStreamFrames, 80, rng);
  std::vector<std::shared_ptr<float_matrix_t>> pushes;
  for (int first = 0; first < kStreamFrames; first += push)
    pushes.push_back(rows_of(*all, first, std::min(push, kStreamFrames - first)));
  dnet_forward_opts_t opts;
  opts.as_rows = 1;  // what the network processors ask for
  double streamed = 0, whole = 0;
  for (auto _ : state) {
    net->reset();
    double start = thread_seconds();
    for (const auto& block : pushes) benchmark::DoNotOptimize(net->forward(block, opts));
    streamed += thread_seconds() - start;
    net->reset();
    start = thread_seconds();
    benchmark::DoNotOptimize(net->forward(all, opts));
    whole += thread_seconds() - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["streamed_ms"] = 1e3 * streamed / n;
  state.counters["whole_ms"] = 1e3 * whole / n;
  state.counters["ratio"] = streamed / whole;
}
BENCHMARK(BM_StreamedVsWhole)
    ->ArgNames({"level", "push"})
    ->ArgsProduct({{1, 2, 3}, {3, 10}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_LinearRows(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(5);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({linear(level, 256, 1024, "none", rng)});
  auto input = random_frames(rows, 256, rng);
  dnet_forward_opts_t opts;  // dense result: the layer, not the row copy, is timed
  for (auto _ : state) benchmark::DoNotOptimize(net->forward(input, opts));
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * rows * 256 * 1024 * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinearRows)
    ->ArgNames({"level", "rows"})
    ->ArgsProduct({{3}, {1, 3, 5, 6, 8, 10}})
    ->Unit(benchmark::kMicrosecond);

constexpr int kFirstTouchRows = 6001;

// The child's part: the three passes over the bundled network.
int first_touch_child(int level) {
  log_t::instance().level = 0;
  const auto component = std::make_shared<dnet_cache_t>(
      "base_am", std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/numbers.zarc", nullptr,
      std::make_shared<dnet_extra_params_t>("am"));
  std::mt19937 rng(6);
  std::shared_ptr<float_matrix_t> rows;
  const auto pass = [&](std::shared_ptr<dnet_base_t>& net) {
    if (!rows) rows = random_frames(kFirstTouchRows, net->input_size(), rng);
    dnet_forward_opts_t opts;
    opts.final = 1;
    opts.as_rows = 1;
    net->reset();
    return measure_pass([&] { benchmark::DoNotOptimize(net->forward(rows, opts)); });
  };
  return run_touch_passes(
      [&] {
        std::shared_ptr<dnet_base_t> net;
        make_dnet_for_level(level, net, 0);
        net->set_model(component);
        return net;
      },
      pass);
}

}  // namespace
}  // namespace sonaro::nn_bench

int main(int argc, char** argv) {
  return sonaro::nn_bench::first_touch_main(argc, argv, "BM_FirstTouch", sonaro::nn_bench::first_touch_child);
}
