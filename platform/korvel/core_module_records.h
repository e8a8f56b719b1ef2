#pragma once
// The records a component library keeps for the runtime: one module record
// and one entry per class it registers. The library fills them (statically,
// constant-initialised) and the runtime reads them; their field order is
// fixed, their sizes follow the platform.

#include <cstdint>

#include "platform/com/atl_module.h"
#include "platform/com/atl_object_map.h"

namespace core {
class VORB_ResourceBundle;
}

// What the runtime does with a class: 0 a class created through its
// factory, 2 a service class that names its service interface.
enum ClassKind : std::int32_t {
  kClassKindFactory = 0,
  kClassKindService = 2,
};

struct ClassEntry {
  atl::ObjectMapEntry atl;  // must stay first: the object map points here
  std::int32_t kind;
  std::int32_t (*auxiliary)();  // a further function of the class; answers 0
  const IID* service_iid;       // kind 2 only
  const char* module_name;
  ClassEntry* next;
};
static_assert(sizeof(ClassEntry) == 112, "x86-64 layout of the class entry");

struct ModuleDescriptor {
  atl::CAtlModule* atl_module;
  const char* name;
  const char* version;  // four decimal numbers joined by "."
  ClassEntry* class_entries;  // list head; the last linked entry comes first
  core::VORB_ResourceBundle* resource_bundle;  // published at library start
};
static_assert(sizeof(ModuleDescriptor) == 40, "x86-64 layout of the module record");
