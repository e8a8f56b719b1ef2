// Whole-model initialisation and recognition: the bundled model with the
// input as its "config.json", initialised by the engine and given a short
// utterance, so that every processor and component the configuration
// names is built and run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/host/wav_reader.h"
#include "sonaro/engine/create_asr_engine.h"

namespace {

const std::string kModelDir = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/";

const std::map<std::string, std::string>& bundled_members() {
  static const std::map<std::string, std::string> members = sonaro::fuzz::read_archive(kModelDir + "numbers.zarc");
  return members;
}

// A quarter of a second keeps a sanitizer run short and still reaches the
// decoder.
const std::vector<float>& short_audio() {
  static const std::vector<float> samples = [] {
    std::vector<float> all = platform_host::read_wav(kModelDir + "test/te00000.wav");
    all.resize(std::min<size_t>(all.size(), 4000));
    return all;
  }();
  return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  std::map<std::string, std::string> members = bundled_members();
  members["config.json"] = sonaro::fuzz::as_text(data, size);
  const std::string archive = sonaro::fuzz::write_archive("model.zarc", members);
  const auto engine = sonaro_sdk::create_asr_engine(1);
  if (engine->initialize(archive, 1, nullptr) == 0) {
    sonaro_sdk::request_t request;
    int id = 0;
    if (engine->recognize_buffer(&id, short_audio(), request) == 0) {
      engine->wait_task(id);
      std::vector<sonaro_sdk::asr_result_t> results;
      engine->get_result(id, results);
    }
  }
  engine->release();
  return 0;
}
