#pragma once
// Engine kind 1: one single_asr_t; pushed audio is recognised on the
// caller's thread before push_buffer returns.

#include "sonaro/engine/engine_base.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

class single_engine_t : public engine_base_t {
 public:
  // The worker count is ignored.
  int32_t initialize(const std::string& model_path, const int& workers,
                     std::shared_ptr<client_notifier_t> notifier) override;
  int32_t push_buffer(int id, const std::vector<float>& samples) override;
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
