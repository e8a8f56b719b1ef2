#pragma once
// Chunker ("chunker"): in "STREAMER" tasks regroups feature rows into chunks
// of "chunk_size" seconds, one chunk per message; in other task modes
// messages pass unchanged.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class chunker_proc_t : public proc_t {
 public:
  explicit chunker_proc_t(std::shared_ptr<model_t> model_);
  ~chunker_proc_t() override;

  // Needs the source attached: the chunk length comes from its frame shift.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  // Drops rows a task left behind, so they never open the next task.
  int reset() override;
  int input_size() override { return -1; }
  std::string describe() override;
  numeric_settings_t numeric_settings() const override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::vector<std::vector<float>> rows;  // received, not yet sent on
  int32_t task_mode = 0;
  int32_t chunk_rows = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
