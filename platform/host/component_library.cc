/*
 * Loads a shared library, finds its VORB_Main and calls it once to register the classes and once
 * more to revoke them. A constructor that throws leaves no object, so the destructor can rely on
 * handle_ and main_ being set.
 */
#include "platform/host/component_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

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
  // RTLD_NOW makes unresolved functions fail here and not at a later call; RTLD_LOCAL keeps the
  // library's symbols from libraries loaded afterwards.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // A name without a slash is looked up in the library path, not here.
  std::error_code error;
  if (handle_ == nullptr && path.find('/') != std::string::npos && !std::filesystem::exists(path, error)) {
    throw library_error("the component library " + path + " does not exist");
  }
  if (handle_ == nullptr) {
    throw library_error("cannot load component library " + path + ": " + last_dl_error());
  }
  main_ = reinterpret_cast<EntryPoint>(dlsym(handle_, "VORB_Main"));
  if (main_ == nullptr) {
    // Read before dlclose(), which may replace the pending error text.
    const std::string why = last_dl_error();
    dlclose(handle_);
    throw library_error("component library " + path + " has no VORB_Main: " + why);
  }
  main_(process_, &registrar_, kRegister);
}

ComponentLibrary::~ComponentLibrary() {
  // The entry point lies in the library itself, so this call must come before the unloading.
  main_(process_, &registrar_, kRevoke);
  if (dlclose(handle_) != 0) {
    std::fprintf(stderr, "platform-host: unloading the component failed: %s\n",
                 last_dl_error().c_str());
  }
}

}  // namespace platform_host
