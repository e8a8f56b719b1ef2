#include "sorvik1/recognition_provider.h"

#include "sorvik1/component_creation.h"

namespace sorvik1 {

atl::CComPtr<IRecognitionComponent> RecognitionProvider::create(std::intptr_t* out,
                                                                core::URL& location) {
  return create_component(out, location, u"sorvik1/base.vantor");
}

}  // namespace sorvik1
