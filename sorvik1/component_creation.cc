/*
 * Resets the caller's out value and location, then builds a component and hands it over as an
 * interface pointer. Exceptions and a failed CreateInstance are logged and end in a null pointer.
 */
#include "sorvik1/component_creation.h"

#include <exception>

#include "platform/korvel/core_url.h"
#include "sorvik1/component_failure.h"
#include "sorvik1/recognition_component.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

namespace {

atl::CComPtr<IRecognitionComponent> new_component() {
  atl::CComObject<RecognitionComponent>* object = nullptr;
  const HRESULT hr = atl::CComObject<RecognitionComponent>::CreateInstance(&object);
  if (FAILED(hr)) {
    log_failure("create", "the component cannot be made");
    return {};
  }
  // CreateInstance hands back an object with no references. This one keeps it alive through
  // QueryInterface; the Release below leaves the smart pointer as sole owner, or destroys the
  // object if the query gave nothing.
  object->AddRef();
  atl::CComPtr<IRecognitionComponent> component;
  object->QueryInterface(IRecognitionComponent::iid, component.put());
  object->Release();
  return component;
}

}  // namespace

atl::CComPtr<IRecognitionComponent> create_component(std::intptr_t* out, core::URL& location,
                                                     const char16_t* default_path) {
  try {
    if (out != nullptr) *out = 0;
    location = core::URL(u"devadaz", vesk::BasicString<char16_t>(default_path), false);
    return new_component();
  } catch (const std::exception& e) {
    log_failure("create", e.what());
  } catch (...) {
    log_failure("create", "unknown exception");
  }
  return {};
}

SONARO_PROFILE_END
}  // namespace sorvik1
