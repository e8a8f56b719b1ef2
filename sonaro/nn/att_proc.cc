/*
 * Walks a fixed table of five network slots to name, load, check, bind and unload their
 * components, then passes feature messages through the encoder's network in batches. init() has to
 * run first: it settles dec_mode, which takes_part() consults in the later walks, and stores the
 * names that check_model() and set_model() look up. set_model() fills the slots and copies enc's
 * pointer into net, the one network reset() and process() use.
 */
#include "sonaro/nn/att_proc.h"

#include <array>
#include <iterator>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/nn/nn_dnet_binding.h"
#include "sonaro/nn/nn_dnet_rows.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

using rows_t = std::vector<std::vector<float>>;

constexpr size_t kBatchRows = 50000;

struct slot_key_t {
  const char* key;
  // A pointer to member, so one constexpr table serves every instance; the walks resolve it with
  // this->*.
  att_proc_t::slot_t att_proc_t::*slot;
};

// Chain order.
constexpr std::array<slot_key_t, 5> kSlots = {{{"enc_name", &att_proc_t::enc},
                                               {"att_name", &att_proc_t::att},
                                               {"dec0_name", &att_proc_t::dec0},
                                               {"dec_name", &att_proc_t::dec},
                                               {"dec_lin_name", &att_proc_t::dec_lin}}};

// The decoder side goes first, the encoder last.
constexpr std::array<size_t, 5> kUnloadOrder = {2, 3, 4, 1, 0};

}  // namespace

att_proc_t::~att_proc_t() = default;

std::string att_proc_t::configured_name(const char* key) const {
  return model->get_config()->get_string(prefix + key, "");
}

bool att_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  // Must follow the base call, which stores the prefix configured_name() reads, and precede the
  // loop, where takes_part() tests dec_mode.
  dec_mode = configured_name("dec0_name").empty() ? 0 : 1;
  for (const slot_key_t& s : kSlots) {
    slot_t& slot = this->*s.slot;
    slot.component_name = takes_part(slot) ? dnet_component_name(names, configured_name(s.key)) : std::string();
  }
  return true;
}

bool att_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  for (const slot_key_t& s : kSlots) {
    slot_t& slot = this->*s.slot;
    if (!takes_part(slot)) continue;
    const std::string net_name = configured_name(s.key);
    // Stored again from this call's names, so a later check or bind looks for what was loaded here
    // even if init() was given others.
    slot.component_name = dnet_component_name(names, net_name);
    // Components loaded before the failing one stay in the model.
    if (!load_dnet_component(*model, slot.component_name, net_name, component_path)) return false;
  }
  return true;
}

bool att_proc_t::unload_model(const rec_params_t& names) {
  for (size_t i : kUnloadOrder) {
    const slot_key_t& s = kSlots[i];
    if (!takes_part(this->*s.slot)) continue;
    // Only the model's entry is removed; the slots and net keep their pointers.
    remove_dnet_component(*model, dnet_component_name(names, configured_name(s.key)));
  }
  return true;
}

bool att_proc_t::check_model(const rec_params_t&) {
  for (const slot_key_t& s : kSlots) {
    const slot_t& slot = this->*s.slot;
    if (takes_part(slot) && !has_dnet_component(*model, slot.component_name)) return false;
  }
  return true;
}

bool att_proc_t::set_model(const rec_params_t& names) {
  if (!check_model(names)) return false;
  // Networks gather here first, so a failed bind leaves the previous binding untouched.
  std::array<std::shared_ptr<dnet_base_t>, kSlots.size()> made;
  for (size_t i = 0; i < kSlots.size(); ++i) {
    const slot_t& slot = this->*kSlots[i].slot;
    if (!takes_part(slot)) continue;
    made[i] = bind_dnet_component(*model, slot.component_name);
    if (!made[i]) return false;
  }
  // A dec0 left out has a null entry here, which clears any network it held before.
  for (size_t i = 0; i < kSlots.size(); ++i) (this->*kSlots[i].slot).net = std::move(made[i]);
  net = enc.net;
  return true;
}

int att_proc_t::reset() {
  if (net) net->reset();
  return 0;
}

int att_proc_t::input_size() { return -1; }

std::string att_proc_t::describe() { return "att(" + enc.component_name + ":" + std::to_string(output_size()) + ")"; }

std::shared_ptr<msg_t> att_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (!msg) return msg;
  auto* in = dynamic_cast<feat_msg_t*>(msg.get());
  if (!in) throw incorrect_use_exception("att_proc_t::process(..) - can't convert message to feat_msg_t");
  auto out = std::make_shared<feat_msg_t>(in->flags);
  out->start_frame = in->start_frame;
  dnet_forward_opts_t opts;
#if SONARO_LEGACY
  opts.mode = dec_mode;
  opts.threshold = att_scale;
#else
  opts.extra_int = dec_mode;
  opts.extra_float = att_scale;
#endif
  rows_t batch;
  auto run_batch = [&] {
    if (!net) throw incorrect_use_exception("att_proc_t::process(..) - network is not bound");
    rows_t rows = dnet_forward_rows(*net, std::move(batch), opts, "att_proc_t");
    // A moved-from vector has no guaranteed content, so it is emptied before refilling.
    batch.clear();
    out->rows.insert(out->rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  };
  for (const auto& row : in->rows) {
    // Skipped rows leave no gap in the output, so later rows move up.
    if (row.empty()) continue;
    batch.push_back(row);
    if (batch.size() == kBatchRows) run_batch();
  }
  // Runs the remainder: 120000 filled rows go as 50000, 50000 and 20000, while exactly 50000 leave
  // nothing to do here.
  if (!batch.empty()) run_batch();
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
