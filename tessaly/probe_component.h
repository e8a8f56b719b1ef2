#pragma once
// Asks an add-in library which classes it offers and how it attaches.

#include <cstdint>
#include <string>

namespace tessaly {

constexpr std::int32_t kAddInCom = 1;
constexpr std::int32_t kAddInNative = 2;
// Attach type reported when the library does not say.
constexpr std::int32_t kDefaultAttachType = 3;

// Returns the attach type; `class_names` receives the library's class names
// (or the path, or nothing, as the library allows).
std::int32_t ProbeComponent(const std::u16string& path, std::int32_t add_in_type,
                            std::u16string& class_names);

// The COM half: load through the COM loader, register, read the names
// resource (cut to 1023 units).
std::int32_t ProbeComLibrary(const std::u16string& path, std::u16string& class_names);

}  // namespace tessaly
