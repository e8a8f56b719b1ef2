#pragma once
// The password that decrypts the members of every model archive. It is a
// setting of the archive layer, applied to each archive when it is opened.
// Never write it to a log.
// Thread-safe: loaders on several threads may read it while it is changed.

#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr const char* default_archive_password = "7364QmRtl5831";

// A copy of the current password (default_archive_password until set).
std::string archive_password();
// Replaces the password for archives opened from now on.
void set_archive_password(std::string password);

SONARO_PROFILE_END
}  // namespace sonaro
