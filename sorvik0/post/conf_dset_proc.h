#pragma once
// The confidence data-set writer ("conf_dset") of the legacy generation:
// for every decoder message that closes an utterance or ends the input (a
// file task's last, however the file was read), one line of training data
// for the confidence networks (the best path's acoustic evidence, labelled
// with the first hypothesis's symbol accuracy from the "lev" processor
// before it) appended to the file "out_conf"; the first hypothesis's score
// becomes 0 in every message.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"
#include "sorvik0/post/conf_dset_evidence.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class aligner_output_t;

class conf_dset_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~conf_dset_proc_t() override;

  // Reads the root key "out_conf" and takes the model's file of that name,
  // which the model empties once, when it is first asked for. False when
  // the path would leave the working directory.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  // Other messages pass unchanged.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::string out_conf = "dset.conf";

 private:
  std::shared_ptr<aligner_output_t> out_;  // shared by every pipeline naming the file
  dset_evidence_t evidence_;
};

SONARO_PROFILE_END
}  // namespace sonaro
