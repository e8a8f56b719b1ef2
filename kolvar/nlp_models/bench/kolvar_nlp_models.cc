// The neural text processors over a 1,000-word Russian text in 100
// sentences (one homograph each), one sentence per call as the synthesis
// stream runs them; random weights. The model directories and the text are
// written on first use by tools/bench/kolvar_nlp_models_ref.py --write (not
// committed); the same script, run without arguments, times the PyTorch
// modules under the same names.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/nlp_models/text_processor_factory.h"

namespace tts::nlp {
namespace {

const std::string& bench_root() {
  static const std::string root = [] {
    const std::string dir = std::string(SONARO_BINARY_DIR) + "/bench_data/nlp_models";
    if (!std::filesystem::exists(dir + "/text.txt")) {
      const std::string command =
          "/usr/bin/python3 " SONARO_SOURCE_DIR "/tools/bench/kolvar_nlp_models_ref.py --write " + dir;
      if (std::system(command.c_str()) != 0) throw std::runtime_error("could not write " + dir);
    }
    return dir;
  }();
  return root;
}

std::vector<std::string> bench_sentences() {
  std::ifstream in(bench_root() + "/text.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void BM_Processor(benchmark::State& state, const char* directory) {
  const io::DirectoryModelReader reader(bench_root());
  const auto processor = create_text_processor(reader, directory);
  const std::vector<std::string> sentences = bench_sentences();
  for (auto _ : state) {
    for (const std::string& sentence : sentences) benchmark::DoNotOptimize(processor->process(sentence));
  }
}

BENCHMARK_CAPTURE(BM_Processor, Homograph_1000_words, "homograph")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Processor, Phonemizer_1000_words, "g2p")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Processor, Stress_1000_words, "stress")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tts::nlp

BENCHMARK_MAIN();
