// A WAV file task of the recogniser's audio source. The input's first line
// is the task's "#start#end" mark suffix, the rest the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/frontend/pcm_proc.h"

namespace {

std::shared_ptr<sonaro::model_t> audio_model() {
  static const std::shared_ptr<sonaro::model_t> model = [] {
    const std::string archive = sonaro::fuzz::write_archive(
        "pcm.zarc", {{"config.json", R"({"version": "v.1.0.0", "rate": 16000, "rate2": 8000,
                                         "processors": {"pcm": {"size": 480000}}})"}});
    auto m = std::make_shared<sonaro::model_t>();
    m->load(archive, true, "config.json");
    return m;
  }();
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::string input = fuzz::as_text(data, size);
  const size_t line_end = input.find('\n');
  const std::string marks = line_end == std::string::npos ? std::string() : input.substr(0, line_end);
  const std::string wav = line_end == std::string::npos ? input : input.substr(line_end + 1);
  const std::string path = fuzz::write_scratch("audio.wav", wav);

  pcm_proc_t pcm(audio_model());
  pcm.init("processors/pcm/", {});
  pcm.set_task(std::make_shared<file_task_t>(1, path + marks, ""));
  try {
    if (pcm.start_task() != 0) return 0;
  } catch (const runtime_exception& e) {
    // The documented answer to a time mark that is no number.
    if (std::string(e.what()).starts_with("Cannot convert string to float: ")) return 0;
    throw;
  }
  for (int i = 0; i < 3; ++i) {
    const auto msg = pcm.process(nullptr);
    if (!msg || (msg->flags & MSG_END)) break;
  }
  return 0;
}
