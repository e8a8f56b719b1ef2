#include "sorvik1/recognition_provider.h"

#include <exception>

#include "platform/korvel/core_url.h"
#include "sorvik1/component_failure.h"
#include "sorvik1/recognition_component.h"

namespace sorvik1 {

namespace {

core::URL default_model_location() {
  return core::URL(u"devadaz", vesk::BasicString<char16_t>(u"sorvik1/base.vantor"), false);
}

atl::CComPtr<IRecognitionComponent> new_component() {
  atl::CComObject<RecognitionComponent>* object = nullptr;
  const HRESULT hr = atl::CComObject<RecognitionComponent>::CreateInstance(&object);
  if (FAILED(hr)) {
    log_failure("create", "the component cannot be made");
    return {};
  }
  object->AddRef();
  atl::CComPtr<IRecognitionComponent> component;
  object->QueryInterface(IRecognitionComponent::iid, component.put());
  object->Release();
  return component;
}

}  // namespace

atl::CComPtr<IRecognitionComponent> RecognitionProvider::create(std::intptr_t* out,
                                                                core::URL& location) {
  try {
    if (out != nullptr) *out = 0;
    location = default_model_location();
    return new_component();
  } catch (const std::exception& e) {
    log_failure("create", e.what());
  } catch (...) {
    log_failure("create", "unknown exception");
  }
  return {};
}

}  // namespace sorvik1
