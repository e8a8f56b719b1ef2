#pragma once
// The float feature message a front-end processor works on.

#include <memory>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The message as a feat_msg_t; any other kind (or none) is a wiring error of
// the pipeline and throws incorrect_use_exception naming the processor.
inline feat_msg_t& frontend_feat_input(const std::shared_ptr<msg_t>& msg, const std::string& who) {
  auto* feat = dynamic_cast<feat_msg_t*>(msg.get());
  if (!feat) throw incorrect_use_exception(who + "::process(..) - can't convert message to feat_msg_t");
  return *feat;
}

// Logs a settings problem found at init; answers whether there was none.
bool frontend_settings_ok(const std::string& problem);

SONARO_PROFILE_END
}  // namespace sonaro
