/*
 * Turns the text of a settings check into yes or no, where empty means usable.
 */
#include "sonaro/frontend/frontend_feat_input.h"

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool frontend_settings_ok(const std::string& problem) {
  if (problem.empty()) return true;
  SONARO_LOG(LOG_ERROR) << problem;
  return false;
}

SONARO_PROFILE_END
}  // namespace sonaro
