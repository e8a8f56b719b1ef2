/*
 * Turns the words after "recognize" into a RecognizeOptions in one left-to-right pass, and holds
 * the help text. Numbers and JSON go through helpers that return a usable value or throw
 * usage_error, so parsing stops at the first bad word and the caller never gets half-filled
 * options. What must be present is tested only after the pass, since options and WAV paths may
 * come in any order. Paths are stored as typed; no file is opened here.
 */
#include "platform/host/host_options.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/host/json_text.h"

namespace platform_host {

namespace {

// Accepts only text that is a number from end to end. from_chars takes no leading space or plus
// sign and sets ec when there are no digits or the value overflows an int; ptr short of the end
// shows a tail. So "8" gives 8, while "", "+8", "8x", "0" and "99999999999" are refused.
int positive_number(const std::string& option, const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 1) {
    throw usage_error(option + " needs a positive whole number, not '" + text + "'");
  }
  return value;
}

// Each worker is a thread and each open task holds a file's audio: a count
// past its limit would take the machine's threads or memory.
int bounded_count(const std::string& option, const std::string& text, int limit) {
  // The lower bound of 1 comes from this call, the upper one from the test below: with a limit of
  // 256, "256" passes and "257" throws.
  const int value = positive_number(option, text);
  if (value > limit) {
    throw usage_error(option + " takes at most " + std::to_string(limit) + ", not " + text);
  }
  return value;
}

// A JSON object of scalars; strings are taken as they are, numbers and
// booleans as their JSON text, as a request carries them.
std::map<std::string, std::string> request_params(const std::string& text) {
  if (holds_nul(text)) throw usage_error("--params holds a NUL byte, which no JSON text does");
  nlohmann::json doc;
  // The parse_error handler has to stand before the one for its base class, which would otherwise
  // take syntax errors too and report them as a number out of range.
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error&) {
    throw usage_error("--params needs a JSON object, not '" + text + "'");
  } catch (const nlohmann::json::exception&) {
    // The parser's other refusal: a number past the range of a double.
    throw usage_error("--params: a number in '" + text + "' is beyond the range of a double");
  }
  if (!doc.is_object()) throw usage_error("--params needs a JSON object, not '" + text + "'");
  std::map<std::string, std::string> params;
  // All values end up as strings: {"a": "x", "b": 0.50, "c": true} gives a=x, b=0.5 and c=true. A
  // null, an array or a nested object is refused.
  for (const auto& [key, value] : doc.items()) {
    if (value.is_string()) {
      params[key] = value.get<std::string>();
    } else if (value.is_number() || value.is_boolean()) {
      params[key] = value.dump();
    } else {
      throw usage_error("--params: the value of \"" + key + "\" must be a string, a number or a boolean");
    }
  }
  return params;
}

}  // namespace

RecognizeOptions parse_recognize_options(const std::vector<std::string>& args) {
  RecognizeOptions options;
  bool level_given = false;  // --log-level wins over -v
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument and moves i onto it, so the loop does not meet it again as an option
    // or a WAV path; call it once per option. The argument is taken whatever it looks like:
    // "--model --paced" makes "--paced" the model. `arg` refers to the option's own element, so it
    // still names the option after i has moved.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw usage_error(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--component") {
      options.component = value();
    } else if (arg == "--model") {
      options.model = value();
    } else if (arg == "--workers") {
      options.workers = bounded_count(arg, value(), kMaxWorkers);
    } else if (arg == "--open-tasks") {
      // Without this option open_tasks stays 0, which means twice the workers. A typed 0 is
      // refused, so the two cannot be confused.
      options.open_tasks = bounded_count(arg, value(), kMaxOpenTasks);
    } else if (arg == "--chunk-ms") {
      options.chunk_ms = positive_number(arg, value());
    } else if (arg == "--params") {
      // A second --params replaces the whole map; nothing is merged.
      options.params = request_params(value());
    } else if (arg == "--file-task") {
      options.file_task = true;
    } else if (arg == "--paced") {
      options.paced = true;
    } else if (arg == "--log-level") {
      const std::optional<LogLevel> level = parse_log_level(value());
      // value() has moved i, so args[i] is the level as typed, not the option.
      if (!level) throw usage_error("--log-level needs ERROR, WARNING, INFO or DEBUG, not '" + args[i] + "'");
      options.log_level = *level;
      level_given = true;
    } else if (arg == "-v") {
      // The order does not matter: after "--log-level ERROR" this does nothing, and before it the
      // INFO set here is overwritten.
      if (!level_given) options.log_level = LogLevel::kInfo;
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

// The limits and defaults in this text are written out, not built from kMaxWorkers, kMaxOpenTasks
// or the initialisers of RecognizeOptions: a change there has to be repeated here.
std::string usage_text() {
  return "usage: platform-host recognize --component <library> --model <archive>\n"
         "                     [--workers N] [--open-tasks N] [--chunk-ms N] [--file-task] [--paced]\n"
         "                     [--params <json>] [--log-level LEVEL | -v] <wav>...\n"
         "\n"
         "Loads the recognition component library as the platform does, initialises it\n"
         "with the model archive and recognises every WAV file (mono, 16 kHz, 16-,\n"
         "24- or 32-bit PCM or 32-bit float) as its own stream task, several tasks\n"
         "running in parallel; a file is read when its task opens, and the tasks end\n"
         "in the order of the files. A file that cannot be read is named with its\n"
         "defect on standard error and left out; the others are still recognised.\n"
         "Each notification is printed as one JSON line on standard output, times in\n"
         "seconds; a file that ends without a final result from the engine (silence)\n"
         "gets an empty one. The engine's log lines go to standard error.\n"
         "\n"
         "  --component <library>  the component library (libsorvik1.so)\n"
         "  --model <archive>      the model archive handed to initialize\n"
         "  --workers N            recognition workers (default 1, at most 256)\n"
         "  --open-tasks N         stream tasks open at a time (default twice the workers,\n"
         "                         at most 512)\n"
         "  --chunk-ms N           duration of each pushed buffer in ms (default 100)\n"
         "  --file-task            push each whole file as one buffer before ending its\n"
         "                         stream (the component interface has no file task)\n"
         "  --paced                wait after each buffer until it is recognised; each line\n"
         "                         then says how many seconds of its file were in (\"pushed\")\n"
         "  --params <json>        recognition parameters of every task, a JSON object such\n"
         "                         as {\"pipeline_name\": \"pipeline\", \"lm_model\": \"base\"}\n"
         "  --log-level LEVEL      engine log lines shown: ERROR, WARNING (default), INFO\n"
         "                         or DEBUG\n"
         "  -v                     the same as --log-level INFO\n"
         "\n"
         "Exit status: 0 when every file was recognised, 1 when a file could not be\n"
         "read (after the others are recognised) or loading, initialising or\n"
         "recognising failed, 2 for a bad command line.\n";
}

}  // namespace platform_host
