/*
 * Gives processors their default behaviour and the pull step that drives a chain. pull first pulls
 * from the parent, so requests run back to the source and messages come forward through each
 * process call; a null message from the parent ends the pull before process is reached. Sizes,
 * time and frame shift are asked of the parent too, so a processor that changes none of them need
 * not override these methods.
 */
#include "sonaro/core/proc.h"

#include <chrono>

#include "sonaro/core/msg.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

void forget_word_revisions(msg_t* msg) {
  auto* dm = dynamic_cast<decoder_msg_t*>(msg);
  if (!dm) return;
  for (rec_hypo_t& h : dm->result.hypotheses) h.revision = {};
}

}  // namespace

proc_t::proc_t(std::shared_ptr<model_t> model_) : model(std::move(model_)) {}
proc_t::~proc_t() = default;

bool proc_t::init(std::string key_prefix, const rec_params_t&) {
  prefix = std::move(key_prefix);
  return true;
}
bool proc_t::set_params(std::shared_ptr<config_base_t>, const arg_map_t&) { return true; }
bool proc_t::set_model(const rec_params_t&) { return true; }
int proc_t::change_lm(const rec_params_t&) { return 0; }
bool proc_t::load_model(std::string, const rec_params_t&) { return true; }
bool proc_t::unload_model(const rec_params_t&) { return true; }
bool proc_t::check_model(const rec_params_t&) { return true; }
bool proc_t::copy_model(const rec_params_t&, const rec_params_t&) { return true; }
int proc_t::start_task() { return 0; }
int proc_t::reset() { return 0; }
int proc_t::input_size() { return parent ? parent->output_size() : 0; }
int proc_t::output_size() { return parent ? parent->output_size() : 0; }
float proc_t::processed_time() { return parent ? parent->processed_time() : 0.0f; }
// Without a parent the answer is -1, not the 0 of the methods above, so an unknown shift can be
// told from a number of frames or seconds.
float proc_t::frame_shift() { return parent ? parent->frame_shift() : -1.0f; }
void proc_t::set_input_size(int) {}
std::string proc_t::describe() { return "undef"; }
void proc_t::set_task(std::shared_ptr<pipeline_task_t> task_) { task = std::move(task_); }

std::shared_ptr<msg_t> proc_t::pull() {
  std::shared_ptr<msg_t> in;
  if (parent) {
    in = parent->pull();
    if (!in) return nullptr;
  }
  using clock = std::chrono::steady_clock;
  // The clock starts after the parent's pull, so only this processor's own work is counted. Both
  // ends are cut to whole milliseconds: 10.1 to 10.9 adds 0, while 10.9 to 11.1 adds 1.
  const auto before = std::chrono::time_point_cast<std::chrono::milliseconds>(clock::now());
  // Unowned: the count of owners is how a processor tells its storage is free.
  const std::weak_ptr<msg_t> given = in;
  std::shared_ptr<msg_t> out = process(std::move(in));
  const auto after = std::chrono::time_point_cast<std::chrono::milliseconds>(clock::now());
  elapsed_ms += static_cast<double>((after - before).count());
  if (!keeps_word_revisions()) {
    // The message it was given too: it may have edited that in place.
    forget_word_revisions(out.get());
    // lock gives null when process has let the input go, and forget_word_revisions ignores null. A
    // message passed straight through equals out and is already done.
    if (const std::shared_ptr<msg_t> was = given.lock(); was != out) forget_word_revisions(was.get());
  }
  return out;
}

std::shared_ptr<msg_t> proc_t::process(std::shared_ptr<msg_t> msg) { return msg; }
bool proc_t::needs_parent() const { return false; }

SONARO_PROFILE_END
}  // namespace sonaro
