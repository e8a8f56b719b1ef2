/*
 * Brings up a process context, loads a component library into it and obtains a provider through
 * the class factory the library registered. Construction follows the member order: host_ and
 * registrar_ exist before library_, whose entry point is handed both. Components then come from
 * the provider through create_component().
 */
#include "platform/host/component_host.h"

#include <cstdint>
#include <vector>

#include "platform/korvel/core_url.h"

namespace platform_host {

using sorvik1::IRecognitionComponent;
using sorvik1::IRecognitionProvider;

ComponentHost::HostProcess::HostProcess()
    : module{nullptr, "platform-host", "1.0.0.0", nullptr, nullptr}, process(core::PoolType{1}) {
  process.construct(&module);
  process.init(core::ProcessDataRef::adopt(core::VORB_ProcessData::create("platform-host")).get());
}

ComponentHost::ComponentHost(const std::string& library_path)
    : library_(library_path, host_.process.process(), registrar_) {
  const std::vector<CLSID> classes = registrar_.classesImplementing(IRecognitionProvider::iid);
  // A throw from this body skips ~ComponentHost(), but the members are still destroyed in reverse
  // order: provider_ and factory_ first, then library_, which revokes and unloads.
  if (classes.empty()) throw library_error("the library registers no recognition provider");
  // When several classes implement the provider interface, the first one listed is used.
  HRESULT hr = registrar_.getClassObject(classes.front(), IClassFactory::iid, factory_.put());
  if (FAILED(hr)) throw library_error("no class factory for the provider (" + std::to_string(hr) + ")");
  hr = factory_->CreateInstance(nullptr, IRecognitionProvider::iid,
                                reinterpret_cast<void**>(provider_.put()));
  if (FAILED(hr)) throw library_error("the provider cannot be created (" + std::to_string(hr) + ")");
}

ComponentHost::~ComponentHost() {
  // Provider before factory, both before the library revokes its classes.
  provider_.reset();
  factory_.reset();
}

atl::CComPtr<IRecognitionComponent> ComponentHost::create_component() {
  std::intptr_t reserved = 0;
  core::URL default_location;
  atl::CComPtr<IRecognitionComponent> component = provider_->create(&reserved, default_location);
  // A null result becomes an exception, so callers need not test the pointer they get.
  if (!component) throw library_error("the provider made no component");
  return component;
}

}  // namespace platform_host
