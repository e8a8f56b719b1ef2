#include "sonaro/frontend/frontend_feat_input.h"

#include "sonaro/core/log.h"

namespace sonaro {

bool frontend_settings_ok(const std::string& problem) {
  if (problem.empty()) return true;
  SONARO_LOG(LOG_ERROR) << problem;
  return false;
}

}  // namespace sonaro
