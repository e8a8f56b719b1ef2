#pragma once
// The legacy library's provider class: the recognition component interface
// of the current library over the legacy engine (one queue engine per
// component), registered under the same category.

#include "platform/com/atl_com_object.h"
#include "sorvik1/recognition_interfaces.h"
#include "sonaro/core/profile.h"

namespace sorvik0 {
SONARO_PROFILE_BEGIN

inline constexpr CLSID kLegacyRecognitionProviderClsid = com::guid("{742D5974-CACB-4FC0-9563-33F1C00D6C21}");

class LegacyRecognitionProvider : public atl::CComObjectRoot, public sorvik1::IRecognitionProvider {
 public:
  using interfaces = atl::interface_list<sorvik1::IRecognitionProvider>;
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kAllowed;

  // Never throws: a component that cannot be made is logged and answered
  // with null (the location and `*out` are written all the same).
  atl::CComPtr<sorvik1::IRecognitionComponent> create(std::intptr_t* out, core::URL& location) override;
};

SONARO_PROFILE_END
}  // namespace sorvik0
