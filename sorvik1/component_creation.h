#pragma once
// What a provider's create does, whichever library it belongs to: writes
// the library's default model location and 0 into `*out`, then makes a new
// component. Never throws: a component that cannot be made is logged and
// answered with null.

#include <cstdint>

#include "sorvik1/recognition_interfaces.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

atl::CComPtr<IRecognitionComponent> create_component(std::intptr_t* out, core::URL& location,
                                                     const char16_t* default_path);

SONARO_PROFILE_END
}  // namespace sorvik1
