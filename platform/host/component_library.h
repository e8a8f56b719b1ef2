#pragma once
// A component library loaded by path, its classes registered with the
// host's registrar as the platform does (VORB_Main 0). Destruction revokes
// the classes (VORB_Main 1) and unloads the library: every object of the
// library must be released before.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_process.h"

namespace platform_host {

// The library cannot be loaded or has no entry point; what() says why.
class library_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ComponentLibrary {
 public:
  // Loads the library and registers its classes. Throws library_error.
  ComponentLibrary(const std::string& path, core::VORB_Process* process,
                   core::VORB_ClassRegistrar& registrar);
  ~ComponentLibrary();
  ComponentLibrary(const ComponentLibrary&) = delete;
  ComponentLibrary& operator=(const ComponentLibrary&) = delete;

 private:
  using EntryPoint = void (*)(core::VORB_Process*, core::VORB_ClassRegistrar*, std::int32_t);

  void* handle_ = nullptr;
  EntryPoint main_ = nullptr;
  core::VORB_Process* process_;
  core::VORB_ClassRegistrar& registrar_;
};

}  // namespace platform_host
