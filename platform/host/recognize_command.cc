#include "platform/host/recognize_command.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/stream_failure.h"
#include "platform/host/audio_pusher.h"
#include "platform/host/component_host.h"
#include "platform/host/host_callbacks.h"
#include "platform/host/host_log_handler.h"
#include "platform/host/model_diagnosis.h"
#include "platform/host/task_window.h"
#include "platform/host/wav_reader.h"
#include "tools/terminal_text/printable.h"

namespace platform_host {

namespace {

using sorvik1::IRecognitionComponent;
using terminal_text::printable;

class host_failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string status_text(std::int32_t status) {
  switch (status) {
    case 4: return "refused";
    case 5: return "failure";
    case 6: return "model or component missing or not loadable";
    case 8: return "no such task";
    case 10: return "out of memory";
    case 11: return "the processor lacks SSE2";
    case 12: return "not initialised or incorrect use";
    case 13: return "legacy model";
    default: return "unexpected status";
  }
}

constexpr std::int32_t kModelNotLoadable = 6;
constexpr std::int32_t kLegacyModel = 13;

std::string failure_text(const std::string& what, std::int32_t status) {
  return what + " failed with status " + std::to_string(status) + " (" + status_text(status) + ")";
}

// A failure's lines, each with its outside text (paths, names) escaped.
host_failure failure(const std::string& first, const std::string& why = "") {
  return host_failure(printable(first) + (why.empty() ? "" : "\nplatform-host: " + printable(why)));
}

void check(std::int32_t status, const std::string& what) {
  if (status != 0) throw failure(failure_text(what, status));
}

// The pipeline a task asks for, the engine's default when none is given.
std::string requested_pipeline(const RecognizeOptions& options) {
  const auto given = options.params.find("pipeline_name");
  return given != options.params.end() ? given->second : "pipeline";
}

// Recognises every file that reads; `unread` counts those that do not, each
// reported on its own line.
void recognize(IRecognitionComponent& component, const RecognizeOptions& options,
               JsonLinesNotifier& notifier, StreamLogHandler& log, std::size_t& unread) {
  const std::string initialize = "initialize with model " + options.model;
  const std::int32_t initialized = component.initialize(options.model, options.workers, &notifier);
  if (initialized == kModelNotLoadable) {
    // The engine's own lines blame the configuration whatever the cause.
    const std::string why = diagnose_model_archive(options.model);
    if (!why.empty()) throw failure(failure_text(initialize, initialized), why);
  }
  if (initialized == kLegacyModel) {
    throw failure(failure_text(initialize, initialized),
                  "the model is of the legacy generation, which the legacy component (libsorvik0.so) runs");
  }
  check(initialized, initialize);
  TaskWindowOptions window;
  window.open_tasks = static_cast<std::size_t>(
      options.open_tasks > 0 ? options.open_tasks : 2 * std::int64_t{options.workers});
  window.chunk = chunk_samples(kSampleRate, options.chunk_ms);
  window.whole = options.file_task;
  window.paced = options.paced;
  window.sample_rate = kSampleRate;
  window.params = options.params;
  const SampleReader read = [&](const std::string& path) -> std::optional<std::vector<float>> {
    try {
      return read_wav(path);
    } catch (const wav_error& e) {
      log.host_line(std::string("platform-host: bad WAV file ") + e.what());
      ++unread;
      return std::nullopt;
    }
  };
  // A task's pipeline the model lacks is named only in the engine's
  // information lines: the host names the pipelines there are.
  const StatusCheck check_task = [&](std::int32_t status, const std::string& what) {
    if (status == kModelNotLoadable) {
      const std::string why = diagnose_pipeline_name(options.model, requested_pipeline(options));
      if (!why.empty()) throw failure(failure_text(what, status), why);
    }
    check(status, what);
  };
  run_task_window(component, options.wavs, window, notifier, read, check_task);
}

}  // namespace

int run_recognize(const RecognizeOptions& options, std::ostream& out, std::ostream& err) {
  // Declared before the library's objects, so they outlive the component.
  JsonLinesNotifier notifier(out);
  StreamLogHandler log(err, options.log_level);

  int exit_code = 0;
  try {
    ComponentHost host(options.component);
    atl::CComPtr<IRecognitionComponent> component = host.create_component();
    check(component->set_log_handler(&log), "set_log_handler");
    try {
      std::size_t unread = 0;
      recognize(*component.get(), options, notifier, log, unread);
      if (unread != 0) exit_code = 1;
    } catch (const host_failure& e) {
      err << "platform-host: " << e.what() << '\n';
      exit_code = 1;
    } catch (const std::exception& e) {
      err << "platform-host: " << printable(e.what()) << '\n';
      exit_code = 1;
    }
    // The component before the host releases the provider and revokes.
    component.reset();
  } catch (const std::exception& e) {
    err << "platform-host: " << printable(e.what()) << '\n';
    exit_code = 1;
  }
  if (notifier.references() != 0 || log.references() != 0) {
    err << "platform-host: the component did not release its callbacks\n";
    exit_code = 1;
  }
  // Results that did not reach the output are lost: the run failed.
  std::string lost = notifier.output_failure();
  if (lost.empty()) lost = files::stream_failure(out, "the results to the output");
  if (!lost.empty()) {
    err << "platform-host: " << lost << '\n';
    exit_code = 1;
  }
  return exit_code;
}

}  // namespace platform_host
