// The legacy front end's settings in a model's "config.json": the input is
// the configuration of a legacy model whose pipeline "pipeline" is bound
// through the legacy processor table and given a short stream of samples in
// three pushes, so that the spectrum, filter-bank, voice activity and
// segmentation processors it names are initialised and run.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/model.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/engine/register_engine_types.h"

namespace {

// 0.3 s at 16 kHz of a tone with a loud stretch beyond the 16-bit range.
std::vector<float> chunk(std::size_t part) {
  std::vector<float> x(1600);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(part * x.size() + i) / 16000.0;
    x[i] = static_cast<float>((part == 1 ? 40000.0 : 3000.0) * std::sin(2.0 * 3.141592653589793 * 220.0 * t));
  }
  return x;
}

void run(const std::string& archive) {
  auto model = std::make_shared<sonaro::model_t>();
  if (model->load(archive, false, "config.json") != 0) return;
  auto pipeline = std::make_shared<sonaro::pipeline_t>(model);
  if (pipeline->bind({"pipeline", "base", "base"}, "", sonaro::BIND_SET_MODEL, "") != 0) return;
  std::vector<float> samples;
  bool final = false;
  pipeline->set_task(std::make_shared<sonaro::buf_task_t>(1, &samples, &final, ""));
  if (pipeline->reset() != 0 || pipeline->start_task() != 0) return;
  for (std::size_t part = 0; part < 3; ++part) {
    const std::vector<float> x = chunk(part);
    samples.insert(samples.end(), x.begin(), x.end());
    pipeline->pull();
  }
  final = true;
  for (int i = 0; i < 3; ++i) pipeline->pull();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  sonaro_sdk::register_engine_types();
  const std::string archive =
      sonaro::fuzz::write_archive("legacy_front_end.zarc", {{"config.json", sonaro::fuzz::as_text(data, size)}});
  try {
    run(archive);
  } catch (const std::exception&) {
    // A refused setting or message: reported, not a crash.
  }
  return 0;
}
