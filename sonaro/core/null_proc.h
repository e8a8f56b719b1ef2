#pragma once
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Input processor of ready-made feature rows ("null" and "stub"): a
// feat_task_t's rows when the task is one, otherwise its own (empty) rows.
class null_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  int input_size() override { return size; }
  int output_size() override { return size; }
  void set_input_size(int size_) override { size = size_; }
  std::string describe() override { return "null(" + std::to_string(size) + ")"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::vector<std::vector<float>> rows;
  int size = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
