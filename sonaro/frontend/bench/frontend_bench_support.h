#pragma once
// What the front-end benchmark programs share: an allocation counter over
// this program's own global operator new (not in sanitizer builds, which own
// operator new and report -1), the 60 s test audio and the real-time factor.
// Included by exactly one source of each benchmark program, since it defines
// the replaced operators.

// The replaced operator new below takes its memory from malloc, which GCC
// misreads as mismatched with the delete operators it inlines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
std::atomic<std::uint64_t> g_allocations{0};
#ifdef SONARO_SANITIZED
constexpr bool kCounting = false;  // the sanitizers own operator new
#else
constexpr bool kCounting = true;
#endif

double per(std::uint64_t allocations, std::uint64_t units) {
  return kCounting && units ? static_cast<double>(allocations) / static_cast<double>(units) : -1.0;
}
}  // namespace

#ifndef SONARO_SANITIZED
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace sonaro {
namespace {

constexpr double kSeconds = 60.0;

// The test signal of tools/frontend/frontend_ref_common.py, tiled to 60 s
// (the reference script tiles it the same way).
const std::vector<float>& audio() {
  static const std::vector<float> samples = [] {
    const std::string path = std::string(SONARO_SOURCE_DIR) + "/sonaro/frontend/tests/data/torch_feat_signal.f32m";
    std::ifstream in(path, std::ios::binary);
    std::int32_t shape[2] = {0, 0};
    in.read(reinterpret_cast<char*>(shape), sizeof shape);
    if (!in || shape[0] != 1 || shape[1] <= 0) throw std::runtime_error("cannot read " + path);
    std::vector<float> one(static_cast<std::size_t>(shape[1]));
    in.read(reinterpret_cast<char*>(one.data()), static_cast<std::streamsize>(one.size() * sizeof(float)));
    std::vector<float> all(static_cast<std::size_t>(kSeconds * 16000));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = one[i % one.size()];
    return all;
  }();
  return samples;
}

void set_rtf(benchmark::State& state) {
  state.counters["rtf"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

}  // namespace
}  // namespace sonaro
