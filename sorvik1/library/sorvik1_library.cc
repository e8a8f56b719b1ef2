// The library's module record: its one class, the recognition provider.

#include "components/component_module.h"
#include "sorvik1/recognition_provider.h"

namespace {

// The table is static because its address is returned. The kCategoryEnd entry marks where it
// stops, so further categories go before it.
const atl::CategoryMapEntry* provider_categories() {
  static constexpr atl::CategoryMapEntry map[] = {
      {atl::kCategoryImplemented, &sorvik1::kRecognitionProviderCategory},
      {atl::kCategoryEnd, nullptr}};
  return map;
}

// constinit makes the build fail if this entry would ever need code run at load time.
constinit ClassEntry provider_entry = components::make_class_entry<sorvik1::RecognitionProvider>(
    &sorvik1::kRecognitionProviderClsid, &provider_categories);

ClassEntry* const entries[] = {&provider_entry};

}  // namespace

components::ModuleDefinition components::module_definition() {
  return {"sorvik1", "1.0.0.0", entries};
}
