#pragma once
// Passes measured in a child process of their own, so that the first one
// meets a heap whose pages were never touched. The child runs three passes
// (a first network, a new network after the first is gone, the new network
// again) and prints their thread CPU milliseconds and minor page faults. The
// parent runs it with the normal heap and with one that keeps its pages
// (malloc told never to trim or map), the only difference being fresh pages.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "sonaro/nn/bench/nn_bench_support.h"

namespace sonaro::nn_bench {

inline constexpr char kFirstTouchChild[] = "--first-touch-child";

// Thread CPU time: on a shared machine wall time mostly measures the neighbours.
inline double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

struct touch_pass_t {
  double ms = 0;
  double faults = 0;
};

// Times one call of `pass` in thread CPU time and counts its page faults.
inline touch_pass_t measure_pass(const std::function<void()>& pass) {
  const long faults = minor_faults();
  const double start = thread_seconds();
  pass();
  return {1e3 * (thread_seconds() - start), static_cast<double>(minor_faults() - faults)};
}

// The child's part: `bound()` makes a network, `pass(net)` measures one pass
// of it. Prints the first pass, a new network's after the first is gone, and
// the new network's again.
template <typename Bound, typename Pass>
int run_touch_passes(Bound bound, Pass pass) {
  auto first_net = bound();
  const touch_pass_t first = pass(first_net);
  first_net.reset();
  auto net = bound();
  const touch_pass_t fresh = pass(net);
  const touch_pass_t reused = pass(net);
  std::printf("%f %f %f %f %f %f\n", first.ms, fresh.ms, reused.ms, first.faults, fresh.faults, reused.faults);
  return 0;
}

// Runs this executable as the child with `args` after kFirstTouchChild; with
// `retaining`, malloc keeps every page it was given. False when it failed.
inline bool run_touch_child(const std::vector<std::string>& args, bool retaining, touch_pass_t (&passes)[3]) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> words = {"first-touch-child", kFirstTouchChild};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words;
  for (char** e = environ; *e; ++e) env_words.emplace_back(*e);
  if (retaining)
    for (const char* setting :
         {"MALLOC_TRIM_THRESHOLD_=4000000000", "MALLOC_MMAP_THRESHOLD_=1000000000", "MALLOC_TOP_PAD_=100000000"})
      env_words.emplace_back(setting);
  std::vector<char*> envp;
  for (std::string& e : env_words) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  FILE* child = fdopen(out[0], "r");
  const bool read = child && std::fscanf(child, "%lf %lf %lf %lf %lf %lf", &passes[0].ms, &passes[1].ms,
                                         &passes[2].ms, &passes[0].faults, &passes[1].faults,
                                         &passes[2].faults) == 6;
  if (child) std::fclose(child);
  else close(out[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  return spawned == 0 && read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The benchmark body: each iteration runs the child with both heaps, one
// after the other. Counters: ms and faults of each pass with the normal heap,
// the same with the retaining heap ("keep_" prefix), and "ratio", the new
// network's time on the normal heap over its time on the retaining one.
inline void run_first_touch(benchmark::State& state, const std::vector<std::string>& args) {
  double sums[2][3][2] = {};
  for (auto _ : state) {
    for (int heap = 0; heap < 2; ++heap) {
      touch_pass_t passes[3];
      if (!run_touch_child(args, heap == 1, passes)) {
        state.SkipWithError("first-touch child failed");
        return;
      }
      for (int p = 0; p < 3; ++p) {
        sums[heap][p][0] += passes[p].ms;
        sums[heap][p][1] += passes[p].faults;
      }
    }
  }
  const double n = static_cast<double>(state.iterations());
  const char* pass_names[3] = {"first", "new", "reused"};
  for (int heap = 0; heap < 2; ++heap)
    for (int p = 0; p < 3; ++p) {
      const std::string name = std::string(heap ? "keep_" : "") + pass_names[p];
      state.counters[name + "_ms"] = sums[heap][p][0] / n;
      state.counters[name + "_flt"] = sums[heap][p][1] / n;
    }
  state.counters["ratio"] = sums[1][1][0] > 0 ? sums[0][1][0] / sums[1][1][0] : 0;
}

// main() of a benchmark executable whose child is `child(level)`: registers
// the benchmark `name` that runs the child on the AVX2 build.
inline int first_touch_main(int argc, char** argv, const char* name, int (*child)(int level)) {
  if (argc == 3 && std::string(argv[1]) == kFirstTouchChild) return child(std::atoi(argv[2]));
  benchmark::RegisterBenchmark(name,
                               [](benchmark::State& state) {
                                 const int level = static_cast<int>(state.range(0));
                                 if (level_runnable(state, level)) run_first_touch(state, {std::to_string(level)});
                               })
      ->ArgNames({"level"})
      ->Arg(3)
      ->Iterations(3)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace sonaro::nn_bench
