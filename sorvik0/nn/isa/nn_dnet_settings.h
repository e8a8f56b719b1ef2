#pragma once
// Numeric options of the legacy network: "flip" and "iflip" list layer
// indices, each read through this declaration. Bound of ours: 0 .. 65535,
// more layers than any network description holds; an index past the
// network's last layer reverses nothing.

#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr numeric_setting_t kLegacyDnetOptions[] = {
    int_setting("flip", 0, 65535),
    int_setting("iflip", 0, 65535),
};

SONARO_PROFILE_END
}  // namespace sonaro
