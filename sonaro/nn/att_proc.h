#pragma once
// The "att" processor: names an encoder, attention and decoder network chain
// and runs one network over whole messages in large batches. Every network
// of the chain is a "dnet" component named by a setting under the
// processor's key prefix ("enc_name", "att_name", "dec0_name", "dec_name",
// "dec_lin_name"); the decoder's first stage takes part only when
// "dec0_name" is set. Binding gives each slot a network of its own and runs
// the encoder's in process().

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class att_proc_t : public proc_t {
 public:
  // One network of the chain and the component it is bound to.
  struct slot_t {
    std::shared_ptr<dnet_base_t> net;
    std::string component_name;  // "<acoustic model name>_<network name>"
  };

  using proc_t::proc_t;
  ~att_proc_t() override;

  // Stores the prefix and the slots' component names; sets dec_mode.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  // Loads every slot's component that is not loaded yet, in chain order;
  // false at the first that cannot be loaded.
  bool load_model(std::string component_path, const rec_params_t& names) override;
  // Removes dec0 (dec_mode 1), dec, dec_lin, att, enc; always true.
  bool unload_model(const rec_params_t& names) override;
  // Whether the model holds the component of every slot that takes part.
  bool check_model(const rec_params_t& names) override;
  // Binds every slot that takes part; on failure keeps nothing and answers
  // false ("DNET <name> not loaded." for a component a network refuses).
  bool set_model(const rec_params_t& names) override;
  int reset() override;
  int input_size() override;  // -1
  std::string describe() override;
  // A new message with the input's flags and start_frame and the network's
  // rows for every input row that holds values, run in batches of at most
  // 50000 rows whose outputs follow each other. Throws
  // incorrect_use_exception for a message that is not a feature message, or
  // that needs the network before one is bound.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  slot_t enc;
  slot_t att;
  slot_t dec0;
  slot_t dec;
  slot_t dec_lin;
  int32_t dec_mode = 0;     // 1 when dec0 takes part; the networks' extra_int
  float att_scale = 0.0f;   // the networks' extra_float
  std::shared_ptr<dnet_base_t> net;  // the network process() runs (enc's)

 private:
  bool takes_part(const slot_t& slot) const { return &slot != &dec0 || dec_mode == 1; }
  std::string configured_name(const char* key) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
