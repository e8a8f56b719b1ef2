#include "platform/host/component_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace platform_host {

namespace {
constexpr std::int32_t kRegister = 0;
constexpr std::int32_t kRevoke = 1;

std::string last_dl_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}
}  // namespace

ComponentLibrary::ComponentLibrary(const std::string& path, core::VORB_Process* process,
                                   core::VORB_ClassRegistrar& registrar)
    : process_(process), registrar_(registrar) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw library_error("cannot load component library " + path + ": " + last_dl_error());
  }
  main_ = reinterpret_cast<EntryPoint>(dlsym(handle_, "VORB_Main"));
  if (main_ == nullptr) {
    const std::string why = last_dl_error();
    dlclose(handle_);
    throw library_error("component library " + path + " has no VORB_Main: " + why);
  }
  main_(process_, &registrar_, kRegister);
}

ComponentLibrary::~ComponentLibrary() {
  main_(process_, &registrar_, kRevoke);
  if (dlclose(handle_) != 0) {
    std::fprintf(stderr, "platform-host: unloading the component failed: %s\n",
                 last_dl_error().c_str());
  }
}

}  // namespace platform_host
