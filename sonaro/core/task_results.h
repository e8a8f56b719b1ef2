#pragma once
// The results store of a task: handed by value to the notifier and copied
// out by get_result.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sonaro/core/task_result.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct task_results_t {
  std::vector<task_result_t> entries;  // collected since the last clear
  std::string text;                    // text of the latest decoder message
  int32_t reserved_int = 0;            // copied with the store, never set
  std::string reserved_text;
  float audio_seconds = 0.0f;          // audio processed, as the pipeline reports it
  // Seconds per processor name, plus "all" (wall time of the task's runs)
  // and "RTF".
  std::map<std::string, double> timings;

  // Destroys the entries and empties the reserved text; text, audio_seconds
  // and timings stay.
  void clear();
};

SONARO_PROFILE_END
}  // namespace sonaro
