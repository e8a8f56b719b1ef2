#include "platform/host/recognize_command.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/audio_pusher.h"
#include "platform/host/component_library.h"
#include "platform/host/host_callbacks.h"
#include "platform/host/host_log_handler.h"
#include "platform/host/model_diagnosis.h"
#include "platform/host/wav_reader.h"
#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/core_url.h"

namespace platform_host {

namespace {

using sorvik1::IRecognitionComponent;
using sorvik1::IRecognitionProvider;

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

std::string failure_text(const std::string& what, std::int32_t status) {
  return what + " failed with status " + std::to_string(status) + " (" + status_text(status) + ")";
}

void check(std::int32_t status, const std::string& what) {
  if (status != 0) throw host_failure(failure_text(what, status));
}

atl::CComPtr<IRecognitionProvider> create_provider(core::VORB_ClassRegistrar& registrar,
                                                   atl::CComPtr<IClassFactory>& factory) {
  const std::vector<CLSID> classes = registrar.classesImplementing(IRecognitionProvider::iid);
  if (classes.empty()) throw host_failure("the library registers no recognition provider");
  HRESULT hr = registrar.getClassObject(classes.front(), IClassFactory::iid, factory.put());
  if (FAILED(hr)) throw host_failure("no class factory for the provider (" + std::to_string(hr) + ")");
  atl::CComPtr<IRecognitionProvider> provider;
  hr = factory->CreateInstance(nullptr, IRecognitionProvider::iid,
                               reinterpret_cast<void**>(provider.put()));
  if (FAILED(hr)) throw host_failure("the provider cannot be created (" + std::to_string(hr) + ")");
  return provider;
}

void recognize(IRecognitionComponent& component, const RecognizeOptions& options,
               std::vector<InputFile>& files, JsonLinesNotifier& notifier) {
  const std::string initialize = "initialize with model " + options.model;
  const std::int32_t initialized = component.initialize(options.model, options.workers, &notifier);
  if (initialized == kModelNotLoadable) {
    // The engine's own lines blame the configuration whatever the cause.
    const std::string why = diagnose_model_archive(options.model);
    if (!why.empty()) throw host_failure(failure_text(initialize, initialized) + "\nplatform-host: " + why);
  }
  check(initialized, initialize);
  for (InputFile& f : files) {
    sorvik1::RecognitionRequest request(options.params.begin(), options.params.end());
    check(component.create_stream_task(&f.task, &request), "create_stream_task for " + f.path);
    notifier.add_task(f.task, f.path);
  }
  const InputFile* failed = nullptr;
  const std::int32_t pushed = push_audio(component, files, chunk_samples(kSampleRate, options.chunk_ms),
                                         options.file_task, &failed);
  if (pushed != 0) check(pushed, "push_buffer for " + failed->path);
  for (const InputFile& f : files) check(component.end_stream(f.task, false), "end_stream for " + f.path);
  // The engine reports no final result for audio without words; the end of
  // the file is reported for it, so every file ends in one.
  for (const InputFile& f : files) {
    if (notifier.got_final(f.task)) continue;
    sorvik1::RecognitionResult nothing_said;
    nothing_said.final = true;
    notifier.Notify(f.task, &nothing_said);
  }
}

}  // namespace

int run_recognize(const RecognizeOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<InputFile> files;
  try {
    for (const std::string& path : options.wavs) files.push_back({path, read_wav(path), 0});
  } catch (const std::exception& e) {
    err << "platform-host: bad WAV file " << e.what() << '\n';
    return 1;
  }

  // The host's own process context: the component captures its data when
  // it is handed the callbacks.
  ModuleDescriptor host_module{nullptr, "platform-host", "1.0.0.0", nullptr, nullptr};
  core::Process process(core::PoolType{1});
  process.construct(&host_module);
  process.init(core::ProcessDataRef::adopt(core::VORB_ProcessData::create("platform-host")).get());
  core::VORB_ClassRegistrar registrar;
  // Declared before the library's objects, so they outlive the component.
  JsonLinesNotifier notifier(out);
  StreamLogHandler log(err, options.log_level);

  int exit_code = 0;
  try {
    ComponentLibrary library(options.component, process.process(), registrar);
    try {
      atl::CComPtr<IClassFactory> factory;
      atl::CComPtr<IRecognitionProvider> provider = create_provider(registrar, factory);
      std::intptr_t reserved = 0;
      core::URL default_location;
      atl::CComPtr<IRecognitionComponent> component = provider->create(&reserved, default_location);
      if (!component) throw host_failure("the provider made no component");
      check(component->set_log_handler(&log), "set_log_handler");
      try {
        recognize(*component.get(), options, files, notifier);
      } catch (const std::exception& e) {
        err << "platform-host: " << e.what() << '\n';
        exit_code = 1;
      }
      // Component before provider before factory, all before revoking.
      component.reset();
      provider.reset();
      factory.reset();
    } catch (const std::exception& e) {
      err << "platform-host: " << e.what() << '\n';
      exit_code = 1;
    }
  } catch (const std::exception& e) {
    err << "platform-host: " << e.what() << '\n';
    exit_code = 1;
  }
  if (notifier.references() != 0 || log.references() != 0) {
    err << "platform-host: the component did not release its callbacks\n";
    exit_code = 1;
  }
  return exit_code;
}

}  // namespace platform_host
