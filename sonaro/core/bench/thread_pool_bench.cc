// 2,000 short stream tasks through the worker pool, by thread count. As a
// host feeds streams, eight tasks are open at a time, each with its buffers
// queued at once (so behind its own running job); a new task opens when the
// oldest one has finished. With more threads than open tasks the spare
// threads have nothing to run: the throughput (tasks per second) should hold
// from 8 to 16 threads, not fall. "switches" are the process's voluntary
// context switches per task. Each job does some 30 microseconds of
// arithmetic, like a small audio buffer through a front end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <future>
#include <vector>

#include "sonaro/core/thread_pool.h"

namespace {

constexpr int kTasks = 2000;
constexpr int kOpenTasks = 8;
constexpr int kJobsPerTask = 20;

long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

sonaro::asr_status_t short_job(int32_t seed) {
  uint32_t x = static_cast<uint32_t>(seed) | 1u;
  for (int i = 0; i < 40000; ++i) x = x * 1664525u + 1013904223u;
  benchmark::DoNotOptimize(x);
  return sonaro::ASR_OK;
}

void BM_ShortStreamTasks(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  sonaro::thread_pool_t pool(threads);
  std::vector<std::future<sonaro::asr_status_t>> last(kTasks);
  const long before = voluntary_switches();
  for (auto _ : state) {
    for (int32_t task = 0; task < kTasks; ++task) {
      for (int job = 0; job < kJobsPerTask; ++job) {
        auto done = pool.enqueue([task] { return short_job(task); }, task + 1);
        if (job + 1 == kJobsPerTask) last[static_cast<size_t>(task)] = std::move(done);
      }
      if (task >= kOpenTasks) last[static_cast<size_t>(task - kOpenTasks)].get();
    }
    for (int32_t task = kTasks - kOpenTasks; task < kTasks; ++task) last[static_cast<size_t>(task)].get();
  }
  const double tasks = static_cast<double>(state.iterations()) * kTasks;
  state.counters["switches"] = static_cast<double>(voluntary_switches() - before) / tasks;
  state.counters["tasks_per_s"] = benchmark::Counter(tasks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShortStreamTasks)->Arg(1)->Arg(8)->Arg(12)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
