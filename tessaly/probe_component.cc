/*
 * Loads an add-in library just long enough to ask for its class names and attach type.
 * ProbeComponent picks the native or the COM path by add-in type; both look up optional exports by
 * name, with the path and kDefaultAttachType as fallbacks. A library that does not load gives 0
 * and no names on the native path, but both fallbacks on the COM path.
 */
#include "tessaly/probe_component.h"

#include "platform/com/com_runtime.h"
#include "tessaly/library_handle.h"
#include "tessaly/text_convert.h"

namespace tessaly {

namespace {

using GetClassNamesFn = const char16_t* (*)();
using GetAttachTypeFn = int (*)();
using DllInstallFn = HRESULT (*)(std::int32_t install, const char16_t* command_line);
using DllRegisterServerFn = HRESULT (*)();

// The string resource naming a COM library's classes, and its buffer.
constexpr std::uint32_t kClassNamesResource = 100;
constexpr int kClassNamesUnits = 1024;

std::int32_t ProbeNativeLibrary(const std::u16string& path, std::u16string& class_names) {
  LibraryHandle library(Utf16ToUtf8(path));
  if (!library.loaded()) {
    class_names.clear();
    return 0;
  }
  // Copied before the library goes away.
  auto get_names = reinterpret_cast<GetClassNamesFn>(library.symbol("GetClassNames"));
  const char16_t* names = get_names != nullptr ? get_names() : nullptr;
  class_names = names != nullptr ? std::u16string(names) : path;
  auto get_attach = reinterpret_cast<GetAttachTypeFn>(library.symbol("GetAttachType"));
  return get_attach != nullptr ? get_attach() : kDefaultAttachType;
}

}  // namespace

std::int32_t ProbeComLibrary(const std::u16string& path, std::u16string& class_names) {
  void* library = CoLoadLibrary(path.c_str(), true);
  if (library == nullptr) {
    class_names = path;
    return kDefaultAttachType;
  }
  auto install = reinterpret_cast<DllInstallFn>(CoGetProcAddress(library, "DllInstall"));
  // DllRegisterServer is the second choice, used when DllInstall is absent or returns anything but
  // 0. Its own result is not looked at: the names are read either way.
  if (install == nullptr || install(1, u"user") != 0) {
    auto register_server =
        reinterpret_cast<DllRegisterServerFn>(CoGetProcAddress(library, "DllRegisterServer"));
    if (register_server != nullptr) register_server();
  }
  OLECHAR names[kClassNamesUnits];
  const int length = LoadStringResource(library, kClassNamesResource, names, kClassNamesUnits);
  auto get_attach = reinterpret_cast<GetAttachTypeFn>(CoGetProcAddress(library, "GetAttachType"));
  // Has to be called before CoFreeLibrary, since the function's code lives in the library.
  const std::int32_t attach = get_attach != nullptr ? get_attach() : kDefaultAttachType;
  CoFreeLibrary(library);
  // names is a local buffer, so it can still be read once the library is freed.
  class_names = length > 0 ? std::u16string(names, static_cast<std::size_t>(length)) : path;
  return attach;
}

std::int32_t ProbeComponent(const std::u16string& path, std::int32_t add_in_type,
                            std::u16string& class_names) {
  switch (add_in_type) {
    case kAddInCom:
      return ProbeComLibrary(path, class_names);
    case kAddInNative:
      return ProbeNativeLibrary(path, class_names);
    default:
      // Any other type loads nothing and gets no names.
      class_names.clear();
      return kDefaultAttachType;
  }
}

}  // namespace tessaly
