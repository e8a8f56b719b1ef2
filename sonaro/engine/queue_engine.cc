/*
 * Gives initialize_with the factory for a queue_asr_t, which takes the worker count besides the
 * model and adapter.
 */
#include "sonaro/engine/queue_engine.h"

#include "sonaro/core/queue_asr.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

int32_t queue_engine_t::initialize(const std::string& model_path, const int& workers,
                                     std::shared_ptr<client_notifier_t> notifier) {
  // `workers` is captured by reference, so the lambda must not be called after initialize returns.
  return initialize_with(model_path, std::move(notifier), [&workers](auto model, auto adapter) {
    return std::make_shared<sonaro::queue_asr_t>(std::move(model), std::move(adapter), workers);
  });
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
