// Thread pool throughput and push-to-result latency of the queue engine,
// over a model whose pipeline is the core test processors.
//   bench_engine_pool_bench --benchmark_filter=Pool
// Arguments: workers, tasks.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"
#include "sonaro/core/thread_pool.h"
#include "sonaro/engine/create_asr_engine.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Registers 4 x 7 = 28 runs. The order in Args matters: both benchmarks read workers from range(0)
// and tasks from range(1).
void pool_args(benchmark::internal::Benchmark* b) {
  for (int workers : {1, 2, 4, 8}) {
    for (int tasks : {1, 2, 4, 8, 16, 32, 64}) b->Args({workers, tasks});
  }
}

// Jobs per second through the scheduler: 256 trivial jobs per iteration,
// spread round-robin over the tasks.
void BM_PoolJobs(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const int tasks = static_cast<int>(state.range(1));
  constexpr int kJobs = 256;
  sonaro::thread_pool_t pool(workers);
  std::vector<std::future<sonaro::asr_status_t>> futures(kJobs);
  for (auto _ : state) {
    // Task ids run from 1 to `tasks`: with 4 tasks, jobs 0 to 3 go to ids 1 to 4 and job 4 is back
    // at id 1.
    for (int j = 0; j < kJobs; ++j) futures[j] = pool.enqueue([] { return sonaro::ASR_OK; }, j % tasks + 1);
    // Waiting for all the futures keeps the jobs' completion inside the timed iteration and frees
    // the slots for the next one.
    for (auto& f : futures) benchmark::DoNotOptimize(f.get());
  }
  state.SetItemsProcessed(state.iterations() * kJobs);
}
// Real time is used because the jobs run on the pool's threads, which the benchmark thread's own
// CPU time would not show.
BENCHMARK(BM_PoolJobs)->Apply(pool_args)->UseRealTime();

// Counts notifications and records when each task's last one arrived.
class timing_client_t : public sonaro_sdk::client_notifier_t {
 public:
  void notify(int task_id, int, std::vector<sonaro_sdk::asr_result_t>&) override {
    // Taken before the lock, so that waiting for the mutex does not add to the measured latency.
    const auto now = clock_type::now();
    std::lock_guard<std::mutex> lock(mutex_);
    arrived_[task_id] = now;
    ++count_;
    cv_.notify_all();
  }
  // Must be called before the round's pushes: it zeroes the count, so a notification that came
  // earlier would be lost and wait() could block forever.
  void expect(size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
    wanted_ = n;
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers notifications that all arrived before the wait began.
    cv_.wait(lock, [&] { return count_ >= wanted_; });
  }
  clock_type::time_point arrived(int task_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_[task_id];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, clock_type::time_point> arrived_;
  size_t count_ = 0;
  size_t wanted_ = 0;
};

std::string bench_model() {
  namespace fs = std::filesystem;
  // The static builds the archive once, on the first call; later runs reuse the path. The working
  // directory changes for the whole process.
  static const std::string path = [] {
    const fs::path dir = fs::temp_directory_path() / "sonaro_engine_bench";
    fs::create_directories(dir);
    fs::current_path(dir);
    return sonaro::testing::make_archive("bench.zarc", {{"config.json", R"({"version": "v.1.0.0",
        "pipeline": {"mode": "STREAM", "src": {"type": "test_buf_source"}, "pass": {"type": "test_pass"},
                     "dec": {"type": "test_decoder"}}})"}});
  }();
  return path;
}

// Mean time from push_buffer to the task's partial result, every task
// pushing one 160-sample buffer per iteration. Tasks restart every 32
// iterations so that the stand-in decoder's hypothesis stays short.
void BM_PushToResult(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const int tasks = static_cast<int>(state.range(1));
  sonaro::log_t::instance().level = 0;
  // Declared before the engine, so it is destroyed after it and the test processors stay
  // registered for the engine's lifetime.
  sonaro::testing::scoped_test_procs_t procs;
  auto client = std::make_shared<timing_client_t>();
  auto engine = sonaro_sdk::create_asr_engine(4);
  if (engine->initialize(bench_model(), workers, client) != 0) {
    state.SkipWithError("engine not initialised");
    return;
  }
  std::vector<int> ids(tasks);
  auto restart = [&] {
    for (int& id : ids) {
      if (id) engine->end_stream(id, true);
      // create_stream_task takes 0 as a request for a new identifier, so the ended one must be
      // cleared first. On the first restart every id is already 0 and nothing is ended.
      id = 0;
      sonaro_sdk::request_t none;
      engine->create_stream_task(&id, none);
    }
  };
  restart();
  const std::vector<float> buffer(160, 1.0f);
  std::vector<clock_type::time_point> pushed(tasks);
  double latency_sum = 0.0;
  int64_t pushes = 0;
  int64_t round = 0;
  for (auto _ : state) {
    // Rounds 32, 64 and so on restart the tasks with the clock paused, which keeps the restarts
    // out of the timing.
    if (++round % 32 == 0) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
    client->expect(static_cast<size_t>(tasks));
    for (int t = 0; t < tasks; ++t) {
      // Stamped per task just before its own push, so the time spent pushing to earlier tasks is
      // not charged to it.
      pushed[t] = clock_type::now();
      engine->push_buffer(ids[t], buffer);
    }
    client->wait();
    for (int t = 0; t < tasks; ++t) {
      latency_sum += std::chrono::duration<double, std::micro>(client->arrived(ids[t]) - pushed[t]).count();
      ++pushes;
    }
  }
  state.SetItemsProcessed(pushes);
  // The mean is per push, not per iteration: 8 tasks over 100 iterations divide the sum by 800.
  state.counters["latency_us"] = pushes ? latency_sum / static_cast<double>(pushes) : 0.0;
  engine->release();
}
BENCHMARK(BM_PushToResult)->Apply(pool_args)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
