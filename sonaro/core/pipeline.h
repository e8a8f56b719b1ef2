#pragma once
// A pipeline is a processor that owns an ordered list of named processors
// (first = source, last = the one it pulls from).

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class pipeline_proc_t : public proc_t {
 public:
  using proc_t::proc_t;

  int change_lm(const rec_params_t& names) override;
  int start_task() override;
  int reset() override;
  int input_size() override;
  int output_size() override;
  float processed_time() override;
  float frame_shift() override;
  void set_input_size(int size) override;
  std::string describe() override;
  void set_task(std::shared_ptr<pipeline_task_t> task_) override;
  std::shared_ptr<msg_t> pull() override;

  std::vector<std::pair<std::string, std::shared_ptr<proc_t>>> procs;

 protected:
  // Throws incorrect_use_exception when the pipeline has no members.
  void require_members() const;
};

// Binding modes of pipeline_t::bind.
enum bind_mode : int { BIND_PRELOAD = 0, BIND_UNLOAD = 1, BIND_COPY = 2, BIND_SET_MODEL = 3 };

class pipeline_t : public pipeline_proc_t {
 public:
  using pipeline_proc_t::pipeline_proc_t;

  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  bool check_model(const rec_params_t& names) override;

  void add_proc(const std::string& name, std::shared_ptr<proc_t> proc);
  // The first member with exactly that name; logs and answers nullptr if none.
  std::shared_ptr<proc_t> find_proc(const std::string& name);
  void set_copy_params(rec_params_t params) { copy_params = std::move(params); }

  // Builds the member list from the model configuration at root + pipeline
  // name and runs the mode's step on every member. Answers 0, -1, -5 or -11.
  int bind(const rec_params_t& names, const std::string& root, int mode, std::string component_path);
  // Binds the component sub-pipelines of the named pipelines (modes 0, 1, 2).
  // Answers 0, -5 or -6.
  int copy_pipelines(std::vector<std::string> pipeline_names, const rec_params_t& names, int mode,
                     std::string component_path);
  // Each member's elapsed time in seconds under its name; the counters restart.
  void collect_proc_times(std::map<std::string, double>& timings);

  rec_params_t copy_params;
};

SONARO_PROFILE_END
}  // namespace sonaro
