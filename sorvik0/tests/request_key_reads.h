#pragma once
// The keys a generation's processors read with a request override: every
// type of the generation's processor table is made, initialised and given
// its settings once, with the configuration getters' key observer on.
// Included by one file of each profile; everything here has internal linkage.

#include <exception>
#include <memory>
#include <set>
#include <string>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/proc.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/rec_params.h"
#include "sonaro/engine/register_engine_types.h"

namespace {
namespace request_key_reads {

std::set<std::string>* seen = nullptr;

void note(const std::string& key) {
  if (seen) seen->insert(key);
}

// A source with a frame shift and a row width, so that settings in seconds
// come out as frames and nothing stops before its last read.
class shift_source_t : public sonaro::proc_t {
 public:
  using proc_t::proc_t;
  float frame_shift() override { return 0.01f; }
  int output_size() override { return 4; }
};

std::set<std::string> keys_read() {
  sonaro_sdk::register_engine_types();
  auto model = std::make_shared<sonaro::model_t>();
  const sonaro::rec_params_t names{"pipeline", "base", "base"};
  std::set<std::string> keys;
  seen = &keys;
  sonaro::config_base_t::request_key_observer.store(&note);
  sonaro::proc_factory_t& factory = sonaro::proc_factory_t::instance();
  for (const std::string& type : factory.types()) {
    const std::shared_ptr<sonaro::proc_t> proc = factory.create(type, type, model).proc;
    if (!proc) continue;
    proc->set_parent(std::make_shared<shift_source_t>(model));
    // Without these a decoder or the aligner stops before its later reads.
    const sonaro::arg_map_t args = {{"max_num_toks", "100"}, {"beam", "10"}, {"time_mark", "true"}};
    // Settings without a model make some processors refuse; the reads
    // before the refusal are what counts.
    try {
      proc->init("processors/" + type + "/", names);
      proc->set_params(model->get_config(), args);
    } catch (const std::exception&) {
    }
  }
  sonaro::config_base_t::request_key_observer.store(nullptr);
  seen = nullptr;
  return keys;
}

}  // namespace request_key_reads
}  // namespace
