#pragma once
// The legacy Gaussian-model voice activity processor ("vad"): one decision
// per whole frame of the message's first row (1 voice, 0 no voice), from a
// detector started afresh on every call.

#include <memory>
#include <string>

#include "sorvik0/frontend/gaussian_vad_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class vad_proc_t : public gaussian_vad_base_t {
 public:
  explicit vad_proc_t(std::shared_ptr<model_t> model_);
  ~vad_proc_t() override;

  // Mode outside 0 ... 3, or a rate or frame length the detector does not
  // support: incorrect_use_exception.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  int reset() override;
  std::string describe() override { return "seg()"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
};

SONARO_PROFILE_END
}  // namespace sonaro
