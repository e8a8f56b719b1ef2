#pragma once
// Adapts the client's log handler to the engine log. An empty client
// silences the log.

#include <memory>
#include <string>

#include "sonaro/core/log.h"
#include "sonaro/engine/client_log_handler.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

class asr_log_handler_t : public sonaro::internal_log_handler_t {
 public:
  explicit asr_log_handler_t(std::shared_ptr<client_log_handler_t> client_) : client(std::move(client_)) {}
  // An allocation failure in the client's log() is reported to it once more,
  // at level 1, after the memory reserve is released.
  void log(int level, std::string text) override;

  std::shared_ptr<client_log_handler_t> client;
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
