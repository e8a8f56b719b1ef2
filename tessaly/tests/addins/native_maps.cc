// A native add-in library that looks for the host's shared instance maps, as
// a module carrying the support library would, and names what it found.
#include <dlfcn.h>

namespace {
using MapGetter = void* (*)();

bool found(const char* name) {
  auto get = reinterpret_cast<MapGetter>(::dlsym(RTLD_DEFAULT, name));
  return get != nullptr && get() != nullptr && get() == get();
}
}  // namespace

extern "C" __attribute__((visibility("default"))) const char16_t* GetClassNames() {
  return found("vesk_get_unique_instance_map_korvel") &&
                 found("vesk_get_unique_tls_instance_map_korvel")
             ? u"maps found"
             : u"maps missing";
}
