#pragma once
// One class's entry in a library's object map: how the platform finds the
// class's factory and instance creator, its categories and its start/stop
// hook. Entries are static, constant-initialised records.

#include <cstdint>

#include "platform/com/com_unknown.h"

namespace atl {

// Creates an instance, plainly (null `outer`) or inside an aggregate.
using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);
// Creates the class factory serving `creator`.
using FactoryCreator = HRESULT (*)(InstanceCreator creator, REFIID riid, void** object);
using RegistryUpdate = HRESULT (*)(bool do_register);
using DescriptionFunction = const char16_t* (*)();
struct CategoryMapEntry;
using CategoryMapFunction = const CategoryMapEntry* (*)();
// Called with true when the library starts and false when it stops.
using ObjectMainHook = void (*)(bool starting);

enum CategoryType : std::int32_t {
  kCategoryEnd = 0,
  kCategoryImplemented = 1,
  kCategoryRequired = 2,
};

// A category map is an array of these closed by a kCategoryEnd entry.
struct CategoryMapEntry {
  std::int32_t type;
  const GUID* category;
};

struct ObjectMapEntry {
  const CLSID* clsid;
  RegistryUpdate update_registry;
  FactoryCreator get_class_object;
  InstanceCreator create_instance;
  // The class factory, created on first need by whoever serves the class
  // and released at library stop. Owned reference.
  IUnknown* cached_factory;
  std::uint32_t register_cookie;
  DescriptionFunction object_description;
  CategoryMapFunction category_map;
  ObjectMainHook object_main;
};
static_assert(sizeof(ObjectMapEntry) == 72, "x86-64 layout of the object-map entry");

}  // namespace atl
