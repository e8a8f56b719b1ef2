#pragma once
// The class the platform creates through the library's class factory
// (plain or inside an aggregate); each create makes a new component.

#include "platform/com/atl_com_object.h"
#include "sorvik1/recognition_interfaces.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

class RecognitionProvider : public atl::CComObjectRoot, public IRecognitionProvider {
 public:
  using interfaces = atl::interface_list<IRecognitionProvider>;
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kAllowed;

  // Never throws: a component that cannot be made is logged and answered
  // with null (the location and `*out` are written all the same).
  atl::CComPtr<IRecognitionComponent> create(std::intptr_t* out, core::URL& location) override;
};

SONARO_PROFILE_END
}  // namespace sorvik1
