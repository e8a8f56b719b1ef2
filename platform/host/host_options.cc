#include "platform/host/host_options.h"

#include <charconv>

namespace platform_host {

namespace {

int positive_number(const std::string& option, const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 1) {
    throw usage_error(option + " needs a positive whole number, not '" + text + "'");
  }
  return value;
}

}  // namespace

RecognizeOptions parse_recognize_options(const std::vector<std::string>& args) {
  RecognizeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw usage_error(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--component") {
      options.component = value();
    } else if (arg == "--model") {
      options.model = value();
    } else if (arg == "--workers") {
      options.workers = positive_number(arg, value());
    } else if (arg == "--chunk-ms") {
      options.chunk_ms = positive_number(arg, value());
    } else if (arg == "--file-task") {
      options.file_task = true;
    } else if (arg.starts_with("--")) {
      throw usage_error("unknown option " + arg);
    } else {
      options.wavs.push_back(arg);
    }
  }
  if (options.component.empty()) throw usage_error("--component is required");
  if (options.model.empty()) throw usage_error("--model is required");
  if (options.wavs.empty()) throw usage_error("no WAV file given");
  return options;
}

std::string usage_text() {
  return "usage: platform-host recognize --component <library> --model <archive>\n"
         "                     [--workers N] [--chunk-ms N] [--file-task] <wav>...\n"
         "\n"
         "Loads the recognition component library as the platform does, initialises it\n"
         "with the model archive and recognises every WAV file (16-bit PCM, mono,\n"
         "16 kHz) as its own stream task, all tasks running in parallel. Each\n"
         "notification is printed as one JSON line on standard output; the engine's\n"
         "log lines go to standard error.\n"
         "\n"
         "  --component <library>  the component library (libsorvik1.so)\n"
         "  --model <archive>      the model archive handed to initialize\n"
         "  --workers N            recognition workers (default 1)\n"
         "  --chunk-ms N           duration of each pushed buffer in ms (default 100)\n"
         "  --file-task            push each whole file as one buffer before ending its\n"
         "                         stream (the component interface has no file task)\n"
         "\n"
         "Exit status: 0 when every file was recognised, 1 when loading, initialising\n"
         "or recognising failed, 2 for a bad command line.\n";
}

}  // namespace platform_host
