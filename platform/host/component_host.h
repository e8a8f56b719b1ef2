#pragma once
// The host's side of one component library, as the platform holds it: the
// host's process context, the class registrar, the loaded library and the
// recognition provider made through its class factory. One host makes as
// many components as its user asks for; all of them must be released
// before the host is destroyed. Built and destroyed on one thread (the
// process context is that thread's).

#include <string>

#include "platform/com/atl_com_ptr.h"
#include "platform/host/component_library.h"
#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_process.h"
#include "sorvik1/recognition_interfaces.h"

namespace platform_host {

class ComponentHost {
 public:
  // Loads the library, registers its classes and creates the provider.
  // Throws library_error.
  explicit ComponentHost(const std::string& library_path);
  // Releases the provider and its factory, then revokes the classes and
  // unloads the library.
  ~ComponentHost();
  ComponentHost(const ComponentHost&) = delete;
  ComponentHost& operator=(const ComponentHost&) = delete;

  // A new, independent component, the only reference. Throws library_error
  // when the provider makes none.
  atl::CComPtr<sorvik1::IRecognitionComponent> create_component();

 private:
  // The host's own process context: a component captures its data when it
  // is handed the callbacks.
  struct HostProcess {
    HostProcess();
    ModuleDescriptor module;
    core::Process process;
  };

  HostProcess host_;
  core::VORB_ClassRegistrar registrar_;
  ComponentLibrary library_;
  atl::CComPtr<IClassFactory> factory_;
  atl::CComPtr<sorvik1::IRecognitionProvider> provider_;
};

}  // namespace platform_host
