/*
 * Wraps dlopen so that each module it holds is closed once, on reset, reassignment or destruction.
 */
#include "tessaly/library_handle.h"

#include <dlfcn.h>

namespace tessaly {

LibraryHandle::LibraryHandle(const std::string& path) {
  if (!path.empty()) module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

LibraryHandle& LibraryHandle::operator=(LibraryHandle&& other) noexcept {
  if (this != &other) {
    void* old = module_;
    module_ = other.module_;
    // The source forgets the module, so its own destructor cannot close it a second time.
    other.module_ = nullptr;
    if (old != nullptr) ::dlclose(old);
  }
  return *this;
}

void* LibraryHandle::symbol(const char* name) const {
  return module_ != nullptr ? ::dlsym(module_, name) : nullptr;
}

void LibraryHandle::reset() {
  if (module_ != nullptr) ::dlclose(module_);
  module_ = nullptr;
}

}  // namespace tessaly
