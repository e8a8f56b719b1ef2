// A synthesis model directory as a voice holds it, built into a pipeline
// through the directory reader and, when it loads, made to speak a short
// text. The input is up to kVoiceFiles.size() parts cut at kPartSeparator,
// one per file in the order below; an empty or missing part keeps the test
// voice's own file (the tiny pipeline model with the homograph, stress and
// phonemizer fixtures of the text models).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kolvar/io/model_reader.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/pipeline/tts_pipeline.h"

namespace {

struct voice_file_t {
  const char* path;    // inside the model directory
  const char* source;  // fixture under the source tree, or null for `text`
  const char* text;
};

constexpr std::array<voice_file_t, 16> kVoiceFiles = {{
    {"config.json", nullptr,
     R"({"name": "standart", "sentence_tokenizer": "sentence_tokenizer",
         "text_processors": ["homograph", "stress", "g2p"], "acoustic": "acoustic", "vocoder": "vocoder"})"},
    {"sentence_tokenizer/config.json", "kolvar/pipeline/tests/data/tiny/sentence_tokenizer/config.json", nullptr},
    {"acoustic/config.json", "kolvar/pipeline/tests/data/tiny/acoustic/config.json", nullptr},
    {"acoustic/model.safetensors", "kolvar/pipeline/tests/data/tiny/acoustic/model.safetensors", nullptr},
    {"vocoder/config.json", "kolvar/pipeline/tests/data/tiny/vocoder/config.json", nullptr},
    {"vocoder/model.safetensors", "kolvar/pipeline/tests/data/tiny/vocoder/model.safetensors", nullptr},
    {"homograph/processor_config.json", "kolvar/nlp_models/tests/data/homograph_toy/processor_config.json", nullptr},
    {"homograph/config.json", "kolvar/nlp_models/tests/data/homograph_toy/config.json", nullptr},
    {"homograph/tokenizer.json", "kolvar/nlp_models/tests/data/homograph_toy/tokenizer.json", nullptr},
    {"homograph/model.safetensors", "kolvar/nlp_models/tests/data/homograph_toy/model.safetensors", nullptr},
    {"stress/processor_config.json", "kolvar/nlp_models/tests/data/stress_small/processor_config.json", nullptr},
    {"stress/config.json", "kolvar/nlp_models/tests/data/stress_small/config.json", nullptr},
    {"stress/model.safetensors", "kolvar/nlp_models/tests/data/stress_small/model.safetensors", nullptr},
    {"g2p/processor_config.json", nullptr, R"({"name": "S2SProcessor"})"},
    {"g2p/config.json", "kolvar/nlp_models/tests/data/g2p_small/config.json", nullptr},
    {"g2p/model.safetensors", "kolvar/nlp_models/tests/data/g2p_small/model.safetensors", nullptr},
}};

// Latin letters the tiny acoustic model speaks, and words for the text models.
constexpr const char* kText = "ab, cd! замок и мука. e";
// Enough chunks to reach the vocoder on every sentence of kText.
constexpr int kMaxChunks = 64;

std::string voice_source_file(const std::string& relative) {
  std::ifstream in(std::string(SONARO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "synthesis_model_directory: no fixture %s\n", relative.c_str());
    std::abort();
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<std::string>& voice_defaults() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (const voice_file_t& f : kVoiceFiles) out.push_back(f.source ? voice_source_file(f.source) : f.text);
    return out;
  }();
  return files;
}

std::string write_voice(const std::vector<std::string>& parts) {
  static const std::string root = sonaro::fuzz::scratch_path("voice");
  for (size_t i = 0; i < kVoiceFiles.size(); ++i) {
    const std::filesystem::path path = std::filesystem::path(root) / kVoiceFiles[i].path;
    std::filesystem::create_directories(path.parent_path());
    const std::string& bytes = parts[i].empty() ? voice_defaults()[i] : parts[i];
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return root;
}

// What the library documents for a model it refuses or a sentence it cannot
// speak; anything else leaving it is a fault.
bool is_documented_failure(const std::exception& e) {
  if (dynamic_cast<const tts::TTSException*>(&e)) return true;
  // A configuration naming a file the directory lacks.
  return dynamic_cast<const tts::io::ModelFileError*>(&e) != nullptr;
}

void speak(tts::pipeline::TTSPipeline& pipeline) {
  const auto stream = pipeline.create_stream(kText);
  std::vector<float> samples;
  for (int chunk = 0; chunk < kMaxChunks && !stream->empty(); ++chunk) {
    try {
      stream->synthesize(samples);
    } catch (const tts::TTSException&) {
      // The stream moves past a sentence it cannot speak.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = write_voice(sonaro::fuzz::split_parts(data, size, kVoiceFiles.size()));
  try {
    speak(*tts::pipeline::create_pipeline(root));
  } catch (const std::exception& e) {
    if (!is_documented_failure(e)) {
      std::fprintf(stderr, "synthesis_model_directory: %s\n", e.what());
      std::abort();
    }
  }
  return 0;
}
