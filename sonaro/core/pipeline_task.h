#pragma once
// Pipeline-side tasks: what a recogniser hands to its pipeline and the
// processors see through set_task. Told apart by dynamic type.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class pipeline_task_t {
 public:
  virtual ~pipeline_task_t() = 0;
};

// The audio file of an asr_file_task_t.
class file_task_t : public pipeline_task_t {
 public:
  file_task_t() = default;
  file_task_t(int32_t task_id_, std::string path_, std::string reserved_text_)
      : task_id(task_id_), path(std::move(path_)), reserved_text(std::move(reserved_text_)) {}

  int32_t task_id = 0;
  std::string path;
  std::string reserved_text;
};

// Pushed audio. Both pointers are non-owning: `samples` points at the
// recogniser's audio buffer, `final` into its current asr_buf_task_t, which
// it keeps until the next task replaces it; the input processor drains
// `samples` and reads `final` as they change.
class buf_task_t : public pipeline_task_t {
 public:
  buf_task_t() = default;
  buf_task_t(int32_t task_id_, std::vector<float>* samples_, bool* final_, std::string reserved_text_)
      : task_id(task_id_), samples(samples_), final(final_), reserved_text(std::move(reserved_text_)) {}

  int32_t task_id = 0;
  std::vector<float>* samples = nullptr;
  bool* final = nullptr;
  std::string reserved_text;
};

// Ready-made feature rows for the null input processor; recognisers never
// make one.
class feat_task_t : public pipeline_task_t {
 public:
  feat_task_t() = default;
  explicit feat_task_t(std::vector<std::vector<float>> rows_) : rows(std::move(rows_)) {}

  std::vector<std::vector<float>> rows;
};

SONARO_PROFILE_END
}  // namespace sonaro
