#pragma once
// Engine kind 2: one async_single_asr_t; starts and pushes return before the
// audio is recognised.

#include "sonaro/engine/engine_base.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

class async_single_engine_t : public engine_base_t {
 public:
  // The worker count is ignored.
  int32_t initialize(const std::string& model_path, const int& workers,
                     std::shared_ptr<client_notifier_t> notifier) override;
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
