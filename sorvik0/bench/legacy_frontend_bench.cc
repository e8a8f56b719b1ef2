// The legacy spectrum ("fft") and filter-bank ("fbank") processors on 60 s
// of audio: in one call, and streamed in pushes of 160 samples with the
// allocations of the warm second half counted per frame. The numpy and
// torchaudio figures of the same run: tools/bench/legacy_frontend_ref.py.
//
// Allocations are counted by frontend_bench_support.h's operator new.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/frontend/bench/frontend_bench_support.h"
#include "sorvik0/frontend/fbank_proc.h"
#include "sorvik0/frontend/fft_proc.h"

namespace sonaro {
namespace {

constexpr std::size_t kPush = 160;

// A processor of a legacy model whose pipeline "p" runs in `mode`, with the
// root keys `root`, initialised under "processors/x/".
template <class Proc>
std::shared_ptr<Proc> made(const std::string& mode, const std::string& root = "") {
  const std::string config = R"({"version": "0.5.0", )" + root + R"("p": {"mode": ")" + mode +
                             R"(", "x": {"type": "fft"}}, "processors": {"x": {}}})";
  const std::string path = testing::make_archive("legacy_frontend_bench.zarc", {{"config.json", config}});
  auto model = std::make_shared<model_t>();
  if (model->load(path, false, "config.json") != 0) throw std::runtime_error("the bench model does not load");
  auto proc = std::make_shared<Proc>(model);
  proc->init("processors/x/", {"p", "base", "base"});
  return proc;
}

std::shared_ptr<msg_t> samples(const float* x, std::size_t n) {
  return std::make_shared<feat_msg_t>(MSG_DATA, std::vector<std::vector<float>>{std::vector<float>(x, x + n)});
}

// Pushes of 160 samples, each message reused as a source would reuse it;
// the processor's output is let go before the next push.
void stream(benchmark::State& state, proc_t& proc) {
  const std::vector<float>& x = audio();
  auto in = std::make_shared<feat_msg_t>(MSG_DATA, std::vector<std::vector<float>>(1));
  std::uint64_t news = 0, frames = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    proc.reset();
    for (std::size_t at = 0; at + kPush <= x.size(); at += kPush) {
      const bool warm = at >= x.size() / 2;
      const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
      in->rows[0].assign(x.begin() + static_cast<std::ptrdiff_t>(at), x.begin() + static_cast<std::ptrdiff_t>(at + kPush));
      std::shared_ptr<msg_t> out = proc.process(in);
      const auto& rows = static_cast<feat_msg_t&>(*out).rows;
      if (!rows.empty()) sink += rows.back()[0];
      if (warm) {
        news += g_allocations.load(std::memory_order_relaxed) - before;
        frames += rows.size();
      }
    }
  }
  benchmark::DoNotOptimize(sink);
  set_rtf(state);
  state.counters["allocs_per_frame"] = per(news, frames);
}

void BM_LegacySpectrumBatch(benchmark::State& state) {
  auto fft = made<fft_proc_t>("FILE");
  const std::vector<float>& x = audio();
  for (auto _ : state) {
    fft->reset();
    benchmark::DoNotOptimize(fft->process(samples(x.data(), x.size())));
  }
  set_rtf(state);
}
BENCHMARK(BM_LegacySpectrumBatch)->Unit(benchmark::kMillisecond);

void BM_LegacySpectrumStream160(benchmark::State& state) { stream(state, *made<fft_proc_t>("STREAM")); }
BENCHMARK(BM_LegacySpectrumStream160)->Unit(benchmark::kMillisecond);

// The kernel over every frame of the audio at once (as FILE mode frames it).
void BM_LegacyFbankBatch(benchmark::State& state) {
  fbank_computer_t computer{fbank_settings_t{}};
  const std::vector<float>& x = audio();
  std::vector<float> rows;
  for (auto _ : state) {
    rows.assign((x.size() / 160 + 1) * 40, 0.0f);
    float carry = 0.0f;
    std::size_t r = 0;
    for (std::size_t at = 0; at < x.size(); at += 160, ++r) {
      const int count = static_cast<int>(std::min<std::size_t>(410, x.size() - at));
      carry = computer.compute_frame(x.data() + at, count, carry, rows.data() + r * 40);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  set_rtf(state);
}
BENCHMARK(BM_LegacyFbankBatch)->Unit(benchmark::kMillisecond);

void BM_LegacyFbankStream160(benchmark::State& state) { stream(state, *made<fbank_proc_t>("STREAM")); }
BENCHMARK(BM_LegacyFbankStream160)->Unit(benchmark::kMillisecond);

// With the voicing value (autocorrelation over the pitch lags) in the last column.
void BM_LegacyFbankVoicingStream160(benchmark::State& state) {
  stream(state, *made<fbank_proc_t>("STREAM", R"("pitch_range": "[60,400]", )"));
}
BENCHMARK(BM_LegacyFbankVoicingStream160)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sonaro

// Ours: Debian's WebRTC library, linked for the detector, exports a main of its own.
BENCHMARK_MAIN();
