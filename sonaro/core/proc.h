#pragma once
// Base of every pipeline processor. Every operation has a working default.
// A processor is used by one thread at a time (its worker's run lock).

#include <memory>
#include <string>
#include <unordered_map>

#include "sonaro/core/msg.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/core/rec_params.h"
#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class model_t;
class config_base_t;

using arg_map_t = std::unordered_map<std::string, std::string>;

class proc_t {
 public:
  explicit proc_t(std::shared_ptr<model_t> model_);
  virtual ~proc_t();
  proc_t(const proc_t&) = delete;
  proc_t& operator=(const proc_t&) = delete;

  void set_parent(std::shared_ptr<proc_t> parent_) { parent = std::move(parent_); }

  // Configuration steps answer bool; run-time steps answer 0 for success.
  virtual bool init(std::string key_prefix, const rec_params_t& names);
  virtual bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args);
  virtual bool set_model(const rec_params_t& names);
  virtual int change_lm(const rec_params_t& names);
  virtual bool load_model(std::string component_path, const rec_params_t& names);
  virtual bool unload_model(const rec_params_t& names);
  virtual bool check_model(const rec_params_t& names);
  virtual bool copy_model(const rec_params_t& names, const rec_params_t& copy_names);
  virtual int start_task();
  virtual int reset();
  virtual int input_size();
  virtual int output_size();
  virtual float processed_time();  // seconds of audio consumed
  virtual float frame_shift();     // seconds between output rows
  virtual void set_input_size(int size);
  virtual std::string describe();
  virtual void set_task(std::shared_ptr<pipeline_task_t> task_);
  // Pulls from the parent (a source gets nullptr) and processes; the time in
  // process() is added to elapsed_ms.
  virtual std::shared_ptr<msg_t> pull();
  virtual std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg);
  // True for a processor that can only work on what a parent gives it (a
  // decoder), so that a pipeline bound to run may not begin with it.
  virtual bool needs_parent() const;
  // True for a processor that reads every token of a decoder's trace, not
  // only the paths through it (a lattice): the decoders before it are then
  // told to keep_whole_trace.
  virtual bool reads_whole_trace() const { return false; }
  // A later processor of the pipeline reads_whole_trace.
  virtual void keep_whole_trace() {}
  // True for a processor that, where it edits a hypothesis's words, edits
  // only those from its revision's `kept` on or lowers `kept` to the first
  // it changed; after any other, pull() forgets the revisions.
  virtual bool keeps_word_revisions() const { return false; }
  // Every numeric key the processor reads, with its range; none by default.
  virtual numeric_settings_t numeric_settings() const { return {}; }

  std::shared_ptr<pipeline_task_t> task;
  std::shared_ptr<model_t> model;
  std::string prefix;
  std::shared_ptr<proc_t> parent;
  double elapsed_ms = 0.0;
};

SONARO_PROFILE_END
}  // namespace sonaro
