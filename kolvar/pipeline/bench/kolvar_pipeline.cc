// Synthesis of one sentence at default model sizes (Tacotron2 and HiFi-GAN,
// random weights, dropout off, gate biased off): the latency of the first
// chunk and the real-time factor of the whole sentence. The model directory
// is written on first use by tools/bench/kolvar_pipeline_ref.py --write (not
// committed); the same script without arguments times the PyTorch chain.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kolvar/pipeline/tts_pipeline.h"

namespace tts::pipeline {
namespace {

constexpr char kText[] = "hello world this is a test";

TTSPipeline& default_pipeline() {
  static const std::shared_ptr<TTSPipeline> pipeline = [] {
    const std::string dir = std::string(SONARO_BINARY_DIR) + "/bench_data/pipeline_default";
    if (!std::filesystem::exists(dir + "/config.json")) {
      const std::string command = "/usr/bin/python3 " SONARO_SOURCE_DIR "/tools/bench/kolvar_pipeline_ref.py --write " + dir;
      if (std::system(command.c_str()) != 0) throw std::runtime_error("could not write " + dir);
    }
    return create_pipeline(dir);
  }();
  return *pipeline;
}

void BM_PipelineFirstChunk(benchmark::State& state) {
  TTSPipeline& pipeline = default_pipeline();
  std::vector<float> out;
  for (auto _ : state) {
    auto stream = pipeline.create_stream(kText);
    out.clear();
    stream->synthesize(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["samples"] = static_cast<double>(out.size());
}

void BM_PipelineSentence(benchmark::State& state) {
  TTSPipeline& pipeline = default_pipeline();
  std::vector<float> out;
  double seconds = 0, audio_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto stream = pipeline.create_stream(kText);
    out.clear();
    while (!stream->empty()) stream->synthesize(out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    audio_seconds += static_cast<double>(out.size()) / pipeline.sample_rate();
  }
  state.counters["rtf"] = seconds / audio_seconds;
}

BENCHMARK(BM_PipelineFirstChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineSentence)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tts::pipeline

BENCHMARK_MAIN();
