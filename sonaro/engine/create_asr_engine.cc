/*
 * Turns a mode number from 1 to 4 into a new engine, returned through the common base interface;
 * mode 0 or 5 reaches the default branch and throws, so the caller never receives a null pointer.
 */
#include "sonaro/engine/create_asr_engine.h"

#include <stdexcept>

#include "sonaro/engine/async_single_engine.h"
#include "sonaro/engine/queue_engine.h"
#include "sonaro/engine/shared_engine.h"
#include "sonaro/engine/single_engine.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

std::shared_ptr<asr_engine_t> create_asr_engine(int mode) {
  switch (mode) {
    case 1: return std::make_shared<single_engine_t>();
    case 2: return std::make_shared<async_single_engine_t>();
    case 3: return std::make_shared<shared_engine_t>();
    case 4: return std::make_shared<queue_engine_t>();
    default: throw std::runtime_error("ASR mode is not supported");
  }
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
