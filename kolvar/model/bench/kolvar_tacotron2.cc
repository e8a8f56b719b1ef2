// Tacotron2 time per decoder step against the number of symbols, default
// sizes, random weights, dropout off. The model directory is written on first
// use by tools/bench/kolvar_tacotron2_ref.py --write (not committed); the same
// script, run without arguments, times the PyTorch module under the same names.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/model/tacotron2.h"

namespace tts::model {
namespace {

const Tacotron2& default_model() {
  static const std::shared_ptr<Tacotron2> model = [] {
    const std::string root = std::string(SONARO_BINARY_DIR) + "/bench_data";
    const std::string dir = root + "/tacotron2_default";
    if (!std::filesystem::exists(dir + "/model.safetensors")) {
      const std::string command = "/usr/bin/python3 " SONARO_SOURCE_DIR "/tools/bench/kolvar_tacotron2_ref.py --write " + dir;
      if (std::system(command.c_str()) != 0) throw std::runtime_error("could not write " + dir);
    }
    return Tacotron2::load(io::DirectoryModelReader(root), "tacotron2_default");
  }();
  return *model;
}

void BM_Tacotron2Step(benchmark::State& state) {
  const Tacotron2& model = default_model();
  std::vector<int> ids(state.range(0));
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i % 40);
  Tacotron2DecoderState s = model.encode(ids, "a");
  for (auto _ : state) {
    auto step = model.decoder().step(s);
    benchmark::DoNotOptimize(step.second.data());
  }
}

BENCHMARK(BM_Tacotron2Step)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tts::model

BENCHMARK_MAIN();
