#pragma once
// The engine factory: mode 1 single, 2 asynchronous single, 3 shared,
// 4 queue. Any other mode throws std::runtime_error "ASR mode is not
// supported".

#include <memory>

#include "sonaro/engine/asr_engine.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

std::shared_ptr<asr_engine_t> create_asr_engine(int mode);

SONARO_PROFILE_END
}  // namespace sonaro_sdk
