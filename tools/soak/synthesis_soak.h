#pragma once
// The synthesis library's soak: one pipeline built once through the C
// interface and many streams of it, first one after another and then
// several at a time (streams synthesise in parallel; the pipeline handle is
// used by one thread at a time, as the interface asks). The streams cycle
// through the texts and through three endings: synthesised to the end, whose
// samples must equal the first run of that text; abandoned after its first
// chunk; and a refused stream (no pipeline), which must fail as documented.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tools/soak/soak_report.h"

namespace soak {

struct SynthesisSoakConfig {
  std::string model_directory;
  std::vector<std::string> texts;  // at least one
  std::size_t streams = 10000;     // streams in each of the two phases
  std::size_t checkpoint_every = 1000;
  std::size_t warm_up = 1000;
  int parallel = 8;
  bool one_at_a_time = true;  // the first phase runs
  bool in_parallel = true;    // the second phase runs

  std::string validate() const;
};

// As run_recognition_soak, a unit being a stream.
void run_synthesis_soak(const SynthesisSoakConfig& config, SoakReport& report, std::ostream& log);

// The texts of a phrase table: tab-separated, a header line, the text in
// the column named "text". Throws std::runtime_error.
std::vector<std::string> read_phrase_texts(const std::string& path);

}  // namespace soak
