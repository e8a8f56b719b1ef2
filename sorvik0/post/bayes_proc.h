#pragma once
// The Bayes processor ("bayes") of the legacy generation: hands feature
// messages on as they are. Any other message is a pipeline error.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class bayes_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~bayes_proc_t() override;

  std::string describe() override;  // "bayes(" + settings + ":" + output size + ")"
  // The feature message itself. Anything else (a null message included)
  // gives an error-flagged message, logged: the processors after this one
  // never receive an empty pointer.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::string settings;  // shown by describe; nothing sets it
};

SONARO_PROFILE_END
}  // namespace sonaro
