/*
 * Supplies just the recogniser for this engine kind: initialize_with receives a factory that moves
 * the model and the notifier adapter into a new async_single_asr_t.
 */
#include "sonaro/engine/async_single_engine.h"

#include "sonaro/core/async_single_asr.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

int32_t async_single_engine_t::initialize(const std::string& model_path, const int&,
                                     std::shared_ptr<client_notifier_t> notifier) {
  return initialize_with(model_path, std::move(notifier), [](auto model, auto adapter) {
    return std::make_shared<sonaro::async_single_asr_t>(std::move(model), std::move(adapter));
  });
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
