#pragma once
// The client's receiver of engine log lines, implemented by the client.
// Called on every thread that logs, never concurrently (under the log lock).

#include <string>

#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

class client_log_handler_t {
 public:
  virtual ~client_log_handler_t() = default;
  virtual void log(int level, std::string text) = 0;  // level 1 ERROR, 2 INFO, 3 DEBUG
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
