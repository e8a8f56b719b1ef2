/*
 * Passes feature messages through by pointer and answers everything else with a new error message,
 * so the caller gets a message in either case.
 */
#include "sorvik0/post/bayes_proc.h"

#include "sonaro/core/log.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bayes_proc_t::~bayes_proc_t() = default;

std::string bayes_proc_t::describe() { return "bayes(" + settings + ":" + std::to_string(output_size()) + ")"; }

std::shared_ptr<msg_t> bayes_proc_t::process(std::shared_ptr<msg_t> msg) {
  // Casting a null pointer yields null, so a null message takes the error path below.
  if (std::dynamic_pointer_cast<feat_msg_t>(msg)) return msg;
  SONARO_LOG(LOG_ERROR) << "bayes(" << prefix << "): feature message expected";
  return std::make_shared<feat_msg_t>(MSG_ERROR);
}

SONARO_PROFILE_END
}  // namespace sonaro
