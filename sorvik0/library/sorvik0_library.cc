// The legacy library's module record: its one class, the legacy provider.

#include "components/component_module.h"
#include "sorvik0/legacy_recognition_provider.h"

namespace {

const atl::CategoryMapEntry* legacy_provider_categories() {
  // Static storage keeps the map valid after the call; since only a pointer is returned, the end
  // entry is what marks its length.
  static constexpr atl::CategoryMapEntry map[] = {
      {atl::kCategoryImplemented, &sorvik1::kRecognitionProviderCategory},
      {atl::kCategoryEnd, nullptr}};
  return map;
}

// constinit makes the entry ready before any dynamic initializer runs; it stays writable, unlike
// the pointer table below.
constinit ClassEntry legacy_provider_entry = components::make_class_entry<sorvik0::LegacyRecognitionProvider>(
    &sorvik0::kLegacyRecognitionProviderClsid, &legacy_provider_categories);

ClassEntry* const entries[] = {&legacy_provider_entry};

}  // namespace

components::ModuleDefinition components::module_definition() {
  return {"sorvik0", "0.11.6.0", entries};
}
