#include "tessaly/probe_component.h"

#include "tessaly/library_handle.h"
#include "tessaly/text_convert.h"

namespace tessaly {

namespace {

using GetClassNamesFn = const char16_t* (*)();
using GetAttachTypeFn = int (*)();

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
  class_names = path;
  return kDefaultAttachType;
}

std::int32_t ProbeComponent(const std::u16string& path, std::int32_t add_in_type,
                            std::u16string& class_names) {
  switch (add_in_type) {
    case kAddInCom:
      return ProbeComLibrary(path, class_names);
    case kAddInNative:
      return ProbeNativeLibrary(path, class_names);
    default:
      class_names.clear();
      return kDefaultAttachType;
  }
}

}  // namespace tessaly
