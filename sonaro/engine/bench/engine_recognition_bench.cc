// Recognition speed of the committed number model (models/numbers-ru)
// through the queue engine. Each stream is 60 s of the committed test WAVs
// one after another, pushed in 0.1 s buffers as fast as the engine takes them.
//   BM_Streams/N   N workers, N streams pushed in parallel from N threads:
//                  rtf = wall time / 60 s, audio_x = seconds of audio per second
//   BM_NetworkPass the network alone, one final pass over the normalised rows
//                  in $SONARO_BENCH_FEATURES (.npy); tools/bench/engine_recognition_ref.py
//                  writes them, times PyTorch on the same rows and prints the ratio.
//   BM_PipelineCost/K  one stream through the archive's pipeline K ("pipeline",
//                  "itn_nn_pipeline", "vad_pipeline"), one worker: ms per second of
//                  audio, and for K > 0 the extra over "pipeline" measured in the
//                  same run (the voice activity pipeline runs the acoustic
//                  network on speech only, so its extra may be negative)
//   BM_LongUtterance/S one stream of S seconds in one utterance, one worker: ms of
//                  wall time and of the process's CPU time per second of audio,
//                  each stream's CPU cost over the 60 s one's (1 where the cost is
//                  linear), and the heap in use after the first minute and at the
//                  stream's end, before it closes, the stream's audio included
//                  (kb_per_audio_s: its growth per second after the first minute)
//   BM_VadNetworkRows  the voice activity network alone, row by row as "vad_nn"
//                  runs it, over the rows of $SONARO_BENCH_FEATURES; the reference
//                  script times PyTorch stepping the same network.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/tests/heap_in_use.h"
#include "sonaro/engine/tests/numbers_stream_audio.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/nn/nn_numpy_tensor.h"

namespace {

const std::string kArchive = sonaro::testing::kNumbersModelDir + "/numbers.zarc";
constexpr int kRate = sonaro::testing::kNumbersRate;
constexpr int kStreamSeconds = 60;
constexpr size_t kChunk = kRate / 10;

const std::vector<float>& stream_audio() {
  static const std::vector<float> audio = sonaro::testing::numbers_stream_audio(kStreamSeconds);
  return audio;
}

class final_counter_t : public sonaro_sdk::client_notifier_t {
 public:
  void notify(int, int code, std::vector<sonaro_sdk::asr_result_t>&) override {
    if (code == 0) ++finals;
  }
  std::atomic<int> finals{0};
};

bool push_stream(sonaro_sdk::asr_engine_t& engine, const std::vector<float>& audio,
                 sonaro_sdk::request_t request = {}) {
  int id = 0;
  if (engine.create_stream_task(&id, request) != 0) return false;
  std::vector<float> chunk;
  for (size_t at = 0; at < audio.size(); at += kChunk) {
    chunk.assign(audio.begin() + at, audio.begin() + std::min(audio.size(), at + kChunk));
    if (engine.push_buffer(id, chunk) != 0) return false;
  }
  return engine.end_stream(id, false) == 0;
}

// A queue engine on the archive with `workers` workers, or nullptr with the
// benchmark skipped (no stream audio, or an archive that does not load).
std::shared_ptr<sonaro_sdk::asr_engine_t> stream_engine(benchmark::State& state, int workers,
                                                        std::shared_ptr<final_counter_t> client) {
  if (stream_audio().size() < size_t{kStreamSeconds} * kRate) {
    state.SkipWithError("test WAVs missing under models/numbers-ru/test");
    return nullptr;
  }
  sonaro::log_t::instance().level = 0;
  auto engine = sonaro_sdk::create_asr_engine(4);
  if (engine->initialize(kArchive, workers, std::move(client)) != 0) {
    state.SkipWithError("the model archive does not initialise");
    return nullptr;
  }
  return engine;
}

void BM_Streams(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const std::vector<float>& audio = stream_audio();
  auto client = std::make_shared<final_counter_t>();
  const auto engine = stream_engine(state, workers, client);
  if (!engine) return;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> streams;
    std::atomic<bool> ok{true};
    for (int w = 0; w < workers; ++w) {
      streams.emplace_back([&] {
        if (!push_stream(*engine, audio)) ok = false;
      });
    }
    for (std::thread& t : streams) t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall);
    seconds += wall;
    if (!ok) {
      state.SkipWithError("a stream was refused");
      break;
    }
  }
  const double per_iteration = seconds / static_cast<double>(state.iterations());
  state.counters["rtf"] = per_iteration / kStreamSeconds;
  state.counters["audio_x"] = workers * kStreamSeconds / per_iteration;
  state.counters["finals"] = client->finals.load();
  engine->release();
}
BENCHMARK(BM_Streams)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

const char* const kPipelines[] = {"pipeline", "itn_nn_pipeline", "vad_pipeline"};

// Seconds per stream of `audio` over the benchmark's iterations, after one
// untimed stream of `warm_up`: the first stream pays for binding the pipeline
// and warming the caches. 0 with the benchmark skipped.
double seconds_per_stream(benchmark::State& state, sonaro_sdk::asr_engine_t& engine, const std::vector<float>& audio,
                          const std::vector<float>& warm_up, const sonaro_sdk::request_t& request = {}) {
  if (!push_stream(engine, warm_up, request)) {
    state.SkipWithError("the stream was refused");
    return 0;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!push_stream(engine, audio, request)) {
      state.SkipWithError("the stream was refused");
      return 0;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall);
    seconds += wall;
  }
  return seconds / static_cast<double>(state.iterations());
}

void BM_PipelineCost(benchmark::State& state) {
  static double baseline_ms_per_s = 0;  // "pipeline", run first
  const auto k = static_cast<std::size_t>(state.range(0));
  const std::vector<float>& audio = stream_audio();
  auto client = std::make_shared<final_counter_t>();
  const auto engine = stream_engine(state, 1, client);
  if (!engine) return;
  const sonaro_sdk::request_t request{{"pipeline_name", kPipelines[k]}, {"lm_model", "base"}};
  const double ms_per_s = 1e3 * seconds_per_stream(state, *engine, audio, audio, request) / kStreamSeconds;
  if (ms_per_s > 0) {
    state.SetLabel(kPipelines[k]);
    state.counters["ms_per_audio_s"] = ms_per_s;
    if (k == 0) baseline_ms_per_s = ms_per_s;
    else if (baseline_ms_per_s > 0) state.counters["extra_ms_per_audio_s"] = ms_per_s - baseline_ms_per_s;
    state.counters["finals"] = client->finals.load();
  }
  engine->release();
}
BENCHMARK(BM_PipelineCost)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

constexpr int kShortestUtterance = 60;
constexpr int kFirstMinute = 60;

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double heap_kb() { return static_cast<double>(sonaro::testing::heap_bytes_in_use()) / 1024.0; }

struct long_stream_cost_t {
  double wall = 0;      // seconds
  double cpu = 0;       // seconds of the whole process
  double heap_at_minute = 0;  // KB in use after the first minute of audio
  double heap_at_end = 0;     // KB in use after the last buffer, before the end
};

// One stream of `audio` in 0.1 s buffers, each waited for, so the heap is
// read with the audio it follows recognised.
bool long_stream(sonaro_sdk::asr_engine_t& engine, const std::vector<float>& audio, long_stream_cost_t& cost) {
  const double cpu = process_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  int id = 0;
  sonaro_sdk::request_t request;
  if (engine.create_stream_task(&id, request) != 0) return false;
  std::vector<float> chunk;
  const size_t minute = size_t{kFirstMinute} * kRate;
  for (size_t at = 0; at < audio.size(); at += kChunk) {
    chunk.assign(audio.begin() + at, audio.begin() + std::min(audio.size(), at + kChunk));
    if (engine.push_buffer(id, chunk) != 0 || engine.wait_task(id) != 0) return false;
    if (at + kChunk == minute) cost.heap_at_minute = heap_kb();
  }
  cost.heap_at_end = heap_kb();
  if (engine.end_stream(id, false) != 0) return false;
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.cpu = process_cpu_seconds() - cpu;
  return true;
}

void BM_LongUtterance(benchmark::State& state) {
  static double shortest_cpu_ms_per_s = 0;  // of the latest run of the 60 s stream
  const int stream_seconds = static_cast<int>(state.range(0));
  const std::vector<float> audio = sonaro::testing::numbers_stream_audio(stream_seconds);
  auto client = std::make_shared<final_counter_t>();
  const auto engine = stream_engine(state, 1, client);
  if (!engine) return;
  if (audio.size() < static_cast<size_t>(stream_seconds) * kRate) {
    state.SkipWithError("test WAVs missing under models/numbers-ru/test");
    return;
  }
  long_stream_cost_t warm_up;
  if (!long_stream(*engine, sonaro::testing::numbers_stream_audio(5), warm_up)) {
    state.SkipWithError("the stream was refused");
    return;
  }
  long_stream_cost_t sum;
  for (auto _ : state) {
    long_stream_cost_t cost;
    if (!long_stream(*engine, audio, cost)) {
      state.SkipWithError("the stream was refused");
      return;
    }
    state.SetIterationTime(cost.wall);
    sum.wall += cost.wall;
    sum.cpu += cost.cpu;
    sum.heap_at_minute = cost.heap_at_minute;
    sum.heap_at_end = cost.heap_at_end;
  }
  const double runs = static_cast<double>(state.iterations());
  const double cpu_ms_per_s = 1e3 * sum.cpu / runs / stream_seconds;
  state.counters["ms_per_audio_s"] = 1e3 * sum.wall / runs / stream_seconds;
  state.counters["cpu_ms_per_audio_s"] = cpu_ms_per_s;
  if (stream_seconds == kShortestUtterance) shortest_cpu_ms_per_s = cpu_ms_per_s;
  if (shortest_cpu_ms_per_s > 0) state.counters["cpu_over_60s"] = cpu_ms_per_s / shortest_cpu_ms_per_s;
  state.counters["heap_kb_end"] = sum.heap_at_end;
  if (stream_seconds > kFirstMinute) {
    state.counters["heap_kb_60s"] = sum.heap_at_minute;
    state.counters["kb_per_audio_s"] = (sum.heap_at_end - sum.heap_at_minute) / (stream_seconds - kFirstMinute);
  }
  // One final per stream, the warm-up's included: each stream was one utterance.
  state.counters["finals"] = client->finals.load();
  engine->release();
}
BENCHMARK(BM_LongUtterance)
    ->Arg(kShortestUtterance)
    ->Arg(15)
    ->Arg(240)
    ->Arg(960)
    ->Arg(1920)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The rows of $SONARO_BENCH_FEATURES, or nullptr with the benchmark skipped.
std::shared_ptr<sonaro::float_matrix_t> bench_rows(benchmark::State& state) {
  const char* path = std::getenv("SONARO_BENCH_FEATURES");
  if (path == nullptr) {
    state.SkipWithError("SONARO_BENCH_FEATURES not set (tools/bench/engine_recognition_ref.py sets it)");
    return nullptr;
  }
  auto rows = std::make_shared<sonaro::float_matrix_t>();
  auto in = std::make_shared<sonaro::if_t>(path);
  if (!in->is_open() || sonaro::read_numpy_tensor(in, rows->data) != 2) {
    state.SkipWithError("feature rows unreadable");
    return nullptr;
  }
  return rows;
}

// The archive's network `stem`.numpy as a component.
std::shared_ptr<sonaro::dnet_cache_t> archive_network(const std::string& stem) {
  sonaro::log_t::instance().level = 0;
  return std::make_shared<sonaro::dnet_cache_t>("base_" + stem, kArchive, nullptr,
                                                std::make_shared<sonaro::dnet_extra_params_t>(stem));
}

// A fresh network bound to `component`, in its start-of-stream state.
std::shared_ptr<sonaro::dnet_base_t> fresh_network(const std::shared_ptr<sonaro::dnet_cache_t>& component) {
  std::shared_ptr<sonaro::dnet_base_t> net;
  sonaro::make_dnet(net, 0);
  net->set_model(component);
  net->reset();
  return net;
}

void BM_VadNetworkRows(benchmark::State& state) {
  const auto rows = bench_rows(state);
  if (!rows) return;
  const auto component = archive_network("vad");
  auto one = std::make_shared<sonaro::float_matrix_t>();
  one->data.resize(1);
  sonaro::dnet_forward_opts_t opts;
  opts.as_rows = 1;
  for (auto _ : state) {
    const auto net = fresh_network(component);
    for (const auto& row : rows->data) {
      one->data[0] = row;
      benchmark::DoNotOptimize(net->forward(one, opts));
    }
  }
  state.counters["ms_per_audio_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(rows->data.size()) * 0.01 / 1e3,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VadNetworkRows)->Unit(benchmark::kMillisecond);

void BM_NetworkPass(benchmark::State& state) {
  const auto rows = bench_rows(state);
  if (!rows) return;
  const auto component = archive_network("am");
  sonaro::dnet_forward_opts_t opts;
  opts.final = 1;
  opts.as_rows = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fresh_network(component)->forward(rows, opts));
  }
  state.counters["rtf"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(rows->data.size()) * 0.01,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NetworkPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
