#pragma once
// Engine kind 4: a queue_asr_t that grows its workers while all are busy.

#include "sonaro/engine/engine_base.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

class queue_engine_t : public engine_base_t {
 public:
  // A worker count below 1 answers 12.
  int32_t initialize(const std::string& model_path, const int& workers,
                     std::shared_ptr<client_notifier_t> notifier) override;
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
