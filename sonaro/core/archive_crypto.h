#pragma once
// The cryptography under encrypted archive members starts once per process.
// When it cannot start (for want of memory), it stays unusable and leaves its
// locks unmade, so decrypting a member afterwards would crash: every archive
// is opened only after it has started.

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Starts the cryptography on the first call; throws runtime_exception when it
// did not start, on this call or an earlier one.
void require_archive_crypto();

SONARO_PROFILE_END
}  // namespace sonaro
