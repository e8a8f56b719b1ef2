#pragma once
// Engine kind 3: a shared_asr_t with a fixed number of workers.

#include "sonaro/engine/engine_base.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

class shared_engine_t : public engine_base_t {
 public:
  // A worker count below 1 answers 12.
  int32_t initialize(const std::string& model_path, const int& workers,
                     std::shared_ptr<client_notifier_t> notifier) override;
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
