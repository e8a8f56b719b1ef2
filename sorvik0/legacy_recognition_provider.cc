/*
 * Hands creation to the current library's shared routine, passing the caller's output slot and
 * location through unchanged and adding only this library's fixed third argument.
 */
#include "sorvik0/legacy_recognition_provider.h"

#include "sorvik1/component_creation.h"
#include "sonaro/core/profile.h"

namespace sorvik0 {
SONARO_PROFILE_BEGIN

atl::CComPtr<sorvik1::IRecognitionComponent> LegacyRecognitionProvider::create(std::intptr_t* out,
                                                                              core::URL& location) {
  return sorvik1::create_component(out, location, u"sorvik0/base.vantor");
}

SONARO_PROFILE_END
}  // namespace sorvik0
