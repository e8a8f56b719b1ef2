#pragma once
// Engine-side tasks: what the engine hands to a recogniser. Held through
// std::shared_ptr<asr_base_task_t> and told apart by dynamic type. Copyable:
// recognisers keep copies of the tasks they run.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/core/rec_params.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class asr_base_task_t {
 public:
  virtual ~asr_base_task_t();

  int32_t reserved_int = 0;  // copied with the task, never read
  // True for a task that receives pushed audio (stream tasks and pushed
  // buffers), false for one-shot file and buffer tasks.
  bool stream = false;
  rec_params_t params;
  std::string reserved_text;  // copied into the pipeline task, never read
};

// Recognition of an audio file; `path` may carry time marks after "#".
class asr_file_task_t : public asr_base_task_t {
 public:
  std::string path;
};

// Audio given as samples: a stream task, a pushed buffer or a one-shot buffer.
class asr_buf_task_t : public asr_base_task_t {
 public:
  std::vector<float> samples;  // 16-bit PCM range, as the client gave them
  bool final = false;          // no more audio will follow
};

SONARO_PROFILE_END
}  // namespace sonaro
