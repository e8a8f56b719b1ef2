#pragma once
// Days of recognition in minutes: the component library is loaded once,
// one component is initialised once, and many tasks run through it, first
// one after another and then several at a time. The tasks cycle through the
// recordings and through the ways a platform ends a task: a stream pushed
// in buffers, a whole file in one buffer, a language-model change halfway,
// a refused push to a task that does not exist halfway, a reset after all
// the audio and a cancel (reset with audio still queued). Every task must
// end as documented, and its final results must be identical to the first
// run of the same recording the same way.

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tools/soak/soak_report.h"

namespace soak {

struct RecognitionSoakConfig {
  std::string component;                // path of the component library
  std::string model;                    // model archive for initialize
  std::vector<std::string> recordings;  // 16 kHz mono WAV files, at least one
  // Request of every task ("pipeline_name", ...).
  std::map<std::string, std::string> params;
  std::string changed_lm = "base";  // "lm_model" of the language-model change
  std::size_t tasks = 20000;        // tasks in each of the two phases
  std::size_t checkpoint_every = 1000;
  std::size_t warm_up = 5000;   // tasks before the baseline checkpoint
  int parallel = 8;           // tasks at a time in the second phase; also the workers
  bool one_at_a_time = true;  // the first phase runs
  bool in_parallel = true;    // the second phase runs
  std::size_t chunk = 1600;     // samples per pushed buffer of a stream task (0.1 s)

  // The first problem, naming the field; empty when the config can run.
  std::string validate() const;
};

// Runs the soak into `report` (a series for each phase; a unit is a task,
// references included); progress and checkpoints go to `log`. Throws
// std::runtime_error when the library, the model or a recording cannot be
// used at all, and std::invalid_argument for a config that cannot run.
void run_recognition_soak(const RecognitionSoakConfig& config, SoakReport& report, std::ostream& log);

}  // namespace soak
