// Real-time factor of the two feature extractors on 60 s of audio, batch and
// streaming (pushes of 160 samples), and allocations per frame once the
// streams are warm. The torchaudio reference figure: tools/bench/frontend_ref.py.
//
// Allocations are counted by frontend_bench_support.h's operator new.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/frontend/bench/frontend_bench_support.h"
#include "sonaro/frontend/cms_computer.h"
#include "sonaro/frontend/delta_computer.h"
#include "sonaro/frontend/feat_fft.h"
#include "sonaro/frontend/feat_fft_plan.h"
#include "sonaro/frontend/feat_stream.h"
#include "sonaro/frontend/torch_feat_real_fft.h"
#include "sonaro/frontend/torch_feat_stream.h"
#include "sonaro/frontend/win_computer.h"

namespace sonaro {
namespace {

constexpr std::size_t kChunk = 160;

void BM_FeatBatch(benchmark::State& state) {
  const feat_computer_t computer{feat_settings_t{}};
  for (auto _ : state) benchmark::DoNotOptimize(computer.compute(audio()));
  set_rtf(state);
}
BENCHMARK(BM_FeatBatch)->Unit(benchmark::kMillisecond);

void torch_feat_batch(benchmark::State& state, torch_feat_isa_t isa) {
  const torch_feat_computer_t computer{torch_feat_settings_t{}, isa};
  for (auto _ : state) benchmark::DoNotOptimize(computer.compute(audio()));
  set_rtf(state);
}

// The build the processor picks.
void BM_TorchFeatBatch(benchmark::State& state) { torch_feat_batch(state, torch_feat_best_isa()); }
BENCHMARK(BM_TorchFeatBatch)->Unit(benchmark::kMillisecond);

void BM_TorchFeatBatchBaseline(benchmark::State& state) { torch_feat_batch(state, torch_feat_isa_t::baseline); }
BENCHMARK(BM_TorchFeatBatchBaseline)->Unit(benchmark::kMillisecond);

// Streams the whole audio in pushes of 160 samples; the allocations of the
// second half (the stream is warm by then) are reported per frame.
template <class Stream, class Computer, class Settings, class... Final>
void stream_audio(benchmark::State& state, Final... final) {
  const std::uint64_t setup_start = g_allocations.load(std::memory_order_relaxed);
  auto computer = std::make_shared<const Computer>(Settings{});
  Stream stream(computer);
  // Non-zero: shows that the counter sees the tables being built.
  state.counters["allocs_setup"] = per(g_allocations.load(std::memory_order_relaxed) - setup_start, 1);
  const std::vector<float>& x = audio();
  std::uint64_t allocations = 0, frames = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    stream.reset();
    for (std::size_t done = 0; done + kChunk <= x.size(); done += kChunk) {
      const bool counting = done >= x.size() / 2;
      const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
      stream.push(std::span<const float>(x.data() + done, kChunk));
      const int rows = stream.pull(final...);
      if (rows > 0) sink += stream.row(rows - 1)[0];
      if (counting) {
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        frames += static_cast<std::uint64_t>(rows);
      }
    }
  }
  benchmark::DoNotOptimize(sink);
  set_rtf(state);
  state.counters["allocs_per_frame"] = per(allocations, frames);
}

void BM_FeatStream160(benchmark::State& state) { stream_audio<feat_stream_t, feat_computer_t, feat_settings_t>(state); }
BENCHMARK(BM_FeatStream160)->Unit(benchmark::kMillisecond);

void BM_TorchFeatStream160(benchmark::State& state) {
  stream_audio<torch_feat_stream_t, torch_feat_computer_t, torch_feat_settings_t>(state, false);
}
BENCHMARK(BM_TorchFeatStream160)->Unit(benchmark::kMillisecond);

// The row kernels behind the extractor, one row per message as in streaming:
// with the output rows reused, a warm chain allocates nothing.
void BM_RowKernelsPerRow(benchmark::State& state) {
  const int columns = 40;
  cms_computer_t cms({.columns = columns, .ff = 0.01f});
  delta_computer_t delta({.columns = columns});
  win_computer_t win({.columns = 3 * columns, .window = 3, .step = 1});
  std::vector<std::vector<float>> message(1, std::vector<float>(columns, 1.0f)), d, w;
  std::uint64_t allocations = 0, rows = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
      message[0].assign(columns, static_cast<float>(i % 7));
      cms.process(message);
      delta.process(message, false, d);
      win.process(d, w);
      if (i >= 100) {
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++rows;
      }
    }
    benchmark::DoNotOptimize(w.data());
  }
  state.counters["allocs_per_row"] = per(allocations, rows);
}
BENCHMARK(BM_RowKernelsPerRow);

// One 512-point transform, the largest share of a frame's cost.
void BM_Fft512(benchmark::State& state) {
  std::vector<float> data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i % 17) - 8.0f;
  for (auto _ : state) {
    fft_in_place(data);
    benchmark::DoNotOptimize(data.data());
    for (float& v : data) v *= 1e-3f;
  }
}
BENCHMARK(BM_Fft512);

void BM_Fft512Plan(benchmark::State& state) {
  const feat_fft_plan_t plan(512);
  std::vector<float> data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i % 17) - 8.0f;
  for (auto _ : state) {
    plan.run(data.data());
    benchmark::DoNotOptimize(data.data());
    for (float& v : data) v *= 1e-3f;
  }
}
BENCHMARK(BM_Fft512Plan);

// The torch-style extractor's real-input transform, per build.
void BM_TorchFeatRealFft512(benchmark::State& state) {
  const auto isa = static_cast<torch_feat_isa_t>(state.range(0));
  if (!torch_feat_isa_runs(isa)) {
    state.SkipWithError("this processor cannot run the build");
    return;
  }
  const torch_feat_real_fft_t fft(512, isa);
  std::vector<float> frame(512), power(256), work(512);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i % 17) - 8.0f;
  for (auto _ : state) {
    fft.power(frame.data(), power.data(), work.data());
    benchmark::DoNotOptimize(power.data());
  }
  state.SetLabel(torch_feat_isa_name(isa));
}
BENCHMARK(BM_TorchFeatRealFft512)
    ->Arg(static_cast<int>(torch_feat_isa_t::baseline))
    ->Arg(static_cast<int>(torch_feat_isa_t::avx2));

}  // namespace
}  // namespace sonaro

BENCHMARK_MAIN();
