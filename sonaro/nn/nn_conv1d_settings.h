#pragma once
// Integer keys of the one-dimensional convolution layer (positional and
// "args" names alike). Bounds of ours for what the weights cannot vouch
// for: "stride" and "dilation" 1 .. 64, the paddings 0 .. 1024 frames (a
// convolution's reach stays within 65536 frames of buffered input); the
// widths, the kernel and the groups, which load checks against the weights'
// shape, up to 2^20 and 1024.

#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The legacy generation reads only the positional keys.
inline constexpr numeric_setting_t kConv1dSettings[] = {
    int_setting("isize", 0, 1 << 20),       int_setting("size", 0, 1 << 20),
    int_setting("kernel", 1, 1024),         int_setting("stride", 1, 64),
    int_setting("dilation", 1, 64),         int_setting("groups", 1, 1 << 20),
    int_setting("padding", 0, 1024),
#if !SONARO_LEGACY
    int_setting("in_channels", 1, 1 << 20), int_setting("out_channels", 1, 1 << 20),
    int_setting("kernel_size", 1, 1024),    int_setting("left_pad", 0, 1024),
    int_setting("right_pad", 0, 1024),
#endif
};

SONARO_PROFILE_END
}  // namespace sonaro
