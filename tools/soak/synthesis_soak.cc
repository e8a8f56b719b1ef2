/*
 * Runs many synthesis streams against one pipeline handle and records in the report each stream
 * whose outcome is not the expected one. run_synthesis_soak validates the config, builds the
 * pipeline and hands it to a Soak, which must make its references before it replays the texts in
 * blocks. Each stream's index alone decides its text and its ending, so a reported index is enough
 * to tell what was run. The worker threads share the pipeline, the references and the report.
 */
#include "tools/soak/synthesis_soak.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "kolvar/capi/kolvar_tts.h"
#include "tools/soak/soak_blocks.h"
#include "tools/soak/soak_options.h"

namespace soak {

namespace {

enum class Ending { whole, abandoned, refused };

const char* ending_name(Ending e) {
  switch (e) {
    case Ending::whole: return "whole stream";
    case Ending::abandoned: return "abandoned stream";
    case Ending::refused: return "refused stream";
  }
  return "?";
}

// Seven, so that any number of texts prime to it meets every ending.
constexpr Ending kCycle[] = {Ending::whole, Ending::whole,   Ending::abandoned, Ending::whole,
                             Ending::refused, Ending::whole, Ending::abandoned};
// 7 here. With ten texts, i % 7 and i % 10 together take 70 different values, so 70 consecutive
// streams meet each pairing of text and ending once.
constexpr std::size_t kCycleLength = sizeof kCycle / sizeof kCycle[0];
// Far more chunk calls than any of the voice's texts takes.
constexpr int kMostChunks = 100000;

// Building a std::string from a null pointer is undefined, hence the fallback. The result is a
// copy, which later library calls cannot change.
std::string last_error_text() {
  const char* e = tts_last_error();
  return e != nullptr ? e : "no last error";
}

class Soak {
 public:
  Soak(const SynthesisSoakConfig& config, tts_pipeline_handle* pipeline, SoakReport& report)
      : config_(config), pipeline_(pipeline), report_(report) {}

  // Must finish before soak() starts: references_[t] belongs to config_.texts[t] purely by the
  // order of the pushes. A failure throws instead of going to the report, since without a
  // reference there is nothing to compare later streams with.
  void make_references() {
    for (const std::string& text : config_.texts) {
      std::string problem;
      std::vector<float> samples = run(text, Ending::whole, problem);
      if (problem.empty() && samples.empty()) problem = "no samples";
      if (!problem.empty()) throw std::runtime_error("the first run of '" + text + "' failed: " + problem);
      references_.push_back(std::move(samples));
    }
  }

  void soak(std::ostream& log) {
    // Both phases use this same unit, so index i means the same text and ending in each of them.
    const auto unit = [this](std::size_t i) { run_checked(i); };
    if (config_.one_at_a_time) {
      run_in_blocks(config_.streams, config_.checkpoint_every, 1, unit,
                    report_.add_series("synthesis, one stream at a time"), log);
    }
    if (config_.in_parallel) {
      run_in_blocks(config_.streams, config_.checkpoint_every, config_.parallel, unit,
                    report_.add_series("synthesis, " + std::to_string(config_.parallel) + " streams at a time"),
                    log);
    }
  }

 private:
  void run_checked(std::size_t i) {
    // With ten texts, stream 11 gets ending 11 % 7 = 4, refused, and text 11 % 10 = 1.
    const Ending e = kCycle[i % kCycleLength];
    const std::size_t t = i % config_.texts.size();
    std::string problem;
    try {
      const std::vector<float> samples = run(config_.texts[t], e, problem);
      // Only whole streams are compared, and float for float without a tolerance; an abandoned one
      // holds just the beginning of its text's samples.
      if (problem.empty() && e == Ending::whole) {
        if (samples != references_[t]) problem = "samples differ from the first run";
        else report_.count_checked();
      }
    } catch (const std::exception& ex) {
      // Caught here so that the failure is reported with the stream's index, ending and text.
      problem = ex.what();
    }
    if (!problem.empty()) {
      report_.fail("stream " + std::to_string(i) + ", " + ending_name(e) + " of '" + config_.texts[t] + "': " +
                   problem);
    }
  }

  tts_stream_handle* create(tts_pipeline_handle* pipeline, const std::string& text, int& status) {
    // The lock covers creation only. Chunks are synthesised outside it, which is what lets streams
    // overlap in the parallel phase.
    std::lock_guard lock(pipeline_mutex_);
    tts_stream_handle* stream = nullptr;
    status = tts_create_stream(pipeline, &stream, text.c_str());
    return stream;
  }

  // Leaves problem empty on success and otherwise describes the first thing that went wrong.
  // Reference runs come through here too, so they count as units in the report.
  std::vector<float> run(const std::string& text, Ending e, std::string& problem) {
    report_.count_unit();
    int status = 0;
    std::vector<float> all;
    if (e == Ending::refused) {
      tts_stream_handle* stream = create(nullptr, text, status);
      // Starts at -1 so that a call which leaves the count untouched is told apart from one that
      // sets it to 0.
      int count = -1;
      if (status != -1 || stream == nullptr) problem = "a stream without a pipeline was not refused";
      else if (tts_synthesize_chunk(stream, &count) != nullptr || count != 0) problem = "the refused stream synthesised";
      else if (last_error_text() != "Invalid stream handle.") problem = "last error '" + last_error_text() + "'";
      tts_delete_stream(stream);
      return all;
    }
    tts_stream_handle* stream = create(pipeline_, text, status);
    if (status != 0) {
      // The error text is taken before the delete call, so that call cannot replace it.
      problem = "tts_create_stream: " + last_error_text();
      tts_delete_stream(stream);
      return all;
    }
    for (int calls = 0; calls < kMostChunks; ++calls) {
      const int empty = tts_stream_empty(stream);
      // Zero means more to synthesise, a positive value the normal end, a negative one an error.
      if (empty != 0) {
        if (empty < 0) problem = "tts_stream_empty: " + last_error_text();
        break;
      }
      int count = 0;
      const float* chunk = tts_synthesize_chunk(stream, &count);
      if (chunk == nullptr) {
        problem = "tts_synthesize_chunk: " + last_error_text();
        break;
      }
      // Copied at once, so the chunk pointer is not used after the next library call.
      all.insert(all.end(), chunk, chunk + count);
      // A chunk with no samples does not count as the first one; the stream is dropped only once
      // it has produced something.
      if (e == Ending::abandoned && !all.empty()) break;
    }
    tts_delete_stream(stream);
    return all;
  }

  const SynthesisSoakConfig& config_;
  tts_pipeline_handle* pipeline_;
  SoakReport& report_;
  std::mutex pipeline_mutex_;
  // Filled by make_references() on one thread and only read afterwards, so it needs no lock.
  std::vector<std::vector<float>> references_;
};

}  // namespace

std::string SynthesisSoakConfig::validate() const {
  if (model_directory.empty()) return "model_directory is empty";
  if (texts.empty()) return "texts is empty";
  if (checkpoint_every == 0) return "checkpoint_every is 0";
  // The baseline is the checkpoint at exactly warm_up streams. With a warm-up of 1000 and an
  // interval of 300 the readings fall at 900 and 1200, and none could serve. The zero check above
  // must come first, as it guards this modulo.
  if (warm_up == 0 || warm_up % checkpoint_every != 0) {
    return "warm_up " + std::to_string(warm_up) + " is not a positive multiple of checkpoint_every";
  }
  if (!leaves_checkpoint(streams, warm_up, checkpoint_every)) {
    return "streams " + std::to_string(streams) + " leave no checkpoint after the warm-up of " +
           std::to_string(warm_up);
  }
  if (parallel < 1 || parallel > kMaxParallel) {
    return "parallel " + std::to_string(parallel) + " is not within 1.." + std::to_string(kMaxParallel);
  }
  if (!one_at_a_time && !in_parallel) return "neither phase runs";
  return {};
}

void run_synthesis_soak(const SynthesisSoakConfig& config, SoakReport& report, std::ostream& log) {
  if (const std::string problem = config.validate(); !problem.empty()) {
    throw std::invalid_argument("synthesis soak: " + problem);
  }
  tts_pipeline_handle* pipeline = nullptr;
  if (tts_create_pipeline(&pipeline, config.model_directory.c_str()) != 0) {
    const std::string why = last_error_text();
    tts_delete_pipeline(pipeline);
    throw std::runtime_error("no pipeline from " + config.model_directory + ": " + why);
  }
  // The Soak lives inside the try block, so it is destroyed before the pipeline it points to is
  // deleted, on the normal path and on a throw alike.
  try {
    Soak soak(config, pipeline, report);
    soak.make_references();
    log << "synthesis: " << config.texts.size() << " texts, references made\n" << std::flush;
    soak.soak(log);
  } catch (...) {
    tts_delete_pipeline(pipeline);
    throw;
  }
  tts_delete_pipeline(pipeline);
}

std::vector<std::string> read_phrase_texts(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  std::istringstream names(line);
  for (std::string name; std::getline(names, name, '\t');) header.push_back(name);
  const auto column = std::find(header.begin(), header.end(), "text");
  if (column == header.end()) throw std::runtime_error(path + ": no column named \"text\"");
  // For the header "id, text, samples" this is 1, and field 1 is then taken from each row.
  const std::size_t at = static_cast<std::size_t>(column - header.begin());
  std::vector<std::string> texts;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string f; std::getline(fields, f, '\t');) row.push_back(f);
    // Splitting yields no field after a final tab, so a row that ends right before its text is
    // refused too, while an empty text between two tabs is accepted.
    if (row.size() <= at) throw std::runtime_error(path + ": a row without a text: " + line);
    texts.push_back(row[at]);
  }
  return texts;
}

}  // namespace soak
