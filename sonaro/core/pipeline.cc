/*
 * Makes an ordered list of processors act as one. Work flows by pulling: pull asks the last
 * member, which reaches back through its parent links, so the list order has to match those links.
 * Questions about the input go to the first member, those about output size, time and frame shift
 * to the last, and the remaining calls walk the list in order. Sizes, times and pull need at least
 * one member, whereas change_lm, start_task and reset succeed on an empty list.
 */
#include "sonaro/core/pipeline.h"

#include <map>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/json_value_text.h"
#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void pipeline_proc_t::require_members() const {
  if (procs.empty()) throw incorrect_use_exception("Pipeline not init. Please check recognition params");
}

int pipeline_proc_t::change_lm(const rec_params_t& names) {
  for (auto& [name, p] : procs) {
    // The first nonzero code ends the walk; members before it keep the change, as nothing is
    // rolled back.
    if (const int r = p->change_lm(names)) return r;
  }
  return 0;
}

int pipeline_proc_t::start_task() {
  for (auto& [name, p] : procs) {
    if (const int r = p->start_task()) return r;
  }
  return 0;
}

int pipeline_proc_t::reset() {
  for (auto& [name, p] : procs) {
    if (const int r = p->reset()) return r;
  }
  return 0;
}

int pipeline_proc_t::input_size() {
  require_members();
  return procs.front().second->input_size();
}
int pipeline_proc_t::output_size() {
  require_members();
  return procs.back().second->output_size();
}
float pipeline_proc_t::processed_time() {
  require_members();
  return procs.back().second->processed_time();
}
float pipeline_proc_t::frame_shift() {
  require_members();
  return procs.back().second->frame_shift();
}
void pipeline_proc_t::set_input_size(int size) {
  require_members();
  procs.front().second->set_input_size(size);
}

std::string pipeline_proc_t::describe() {
  std::string text;
  for (auto& [name, p] : procs) text += p->describe() + ":";
  return text;
}

void pipeline_proc_t::set_task(std::shared_ptr<pipeline_task_t> task_) {
  for (auto& [name, p] : procs) p->set_task(task_);
  // The move comes last because it empties task_, which the members are handed above.
  task = std::move(task_);
}

std::shared_ptr<msg_t> pipeline_proc_t::pull() {
  require_members();
  return procs.back().second->pull();
}

bool pipeline_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  arg_map_t merged = args;
  std::string text;
  if (config && config->get_value("args", text)) {
    const json_node_t node = json_node_t::parse(text);
    for (int i = 0; i < node.size(); ++i) {
      // emplace leaves a key that is already present untouched, which is what gives args priority
      // over the configuration.
      merged.emplace(node.key_at(i), json_value_text(node.at(i)));  // request arguments win
    }
  }
  for (auto& [name, p] : procs) {
    if (!p->set_params(config, merged)) {
      SONARO_LOG(LOG_ERROR) << "PIPELINE set params fail. proc:'" << name << "' type:'" << p->describe() << "'";
      return false;
    }
  }
  return true;
}

bool pipeline_t::check_model(const rec_params_t& names) {
  for (auto& [name, p] : procs) {
    if (!p->check_model(names)) {
      SONARO_LOG(LOG_ERROR) << "PIPELINE check component fail. proc:'" << name << "'.";
      return false;
    }
  }
  return true;
}

void pipeline_t::add_proc(const std::string& name, std::shared_ptr<proc_t> proc) {
  procs.emplace_back(name, std::move(proc));
}

std::shared_ptr<proc_t> pipeline_t::find_proc(const std::string& name) {
  for (auto& [n, p] : procs) {
    if (n == name) return p;
  }
  SONARO_LOG(LOG_ERROR) << "proc not found:" << name;
  return nullptr;
}

void pipeline_t::collect_proc_times(std::map<std::string, double>& timings) {
  for (auto& [name, p] : procs) {
    // Milliseconds to seconds: 1500 becomes 1.5. The reset below makes each collection cover only
    // the time since the previous one.
    timings[name] = p->elapsed_ms * 0.001;
    p->elapsed_ms = 0.0;
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
