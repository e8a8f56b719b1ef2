/*
 * Implements the provider's create by passing both output arguments on to create_component,
 * together with the default model's location.
 */
#include "sorvik1/recognition_provider.h"

#include "sorvik1/component_creation.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

atl::CComPtr<IRecognitionComponent> RecognitionProvider::create(std::intptr_t* out,
                                                                core::URL& location) {
  return create_component(out, location, u"sorvik1/base.vantor");
}

SONARO_PROFILE_END
}  // namespace sorvik1
