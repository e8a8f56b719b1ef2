// A tiny component library for the glue tests: a widget class that may be
// aggregated, one that refuses aggregation, and a service class that exists
// only inside an aggregate (kind 2).

#include <string>

#include "components/component_module.h"
#include "components/tests/test_component/test_component_interfaces.h"

namespace {

using namespace test_component;

void report(const std::string& text) {
  // Calls the function only if its address was resolved. The pointer is good just for the call, so
  // the receiver has to copy the text.
  if (components_test_event != nullptr) components_test_event(text.c_str());
}

class TestWidget : public atl::CComObjectRoot, public ITestWidget {
 public:
  using interfaces = atl::interface_list<ITestWidget>;
  // Works alone or inside an outer, provided the aggregated request is for IUnknown.
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kAllowed;
  ~TestWidget() { report("TestWidget destroyed"); }
  std::int32_t Value() override { return value_; }
  void SetValue(std::int32_t value) override { value_ = value; }

 private:
  std::int32_t value_ = 7;
};

class TestLoner : public atl::CComObjectRoot, public ITestWidget {
 public:
  using interfaces = atl::interface_list<ITestWidget>;
  // Creation with an outer fails with CLASS_E_NOAGGREGATION.
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kRefused;
  ~TestLoner() { report("TestLoner destroyed"); }
  std::int32_t Value() override { return -1; }
  void SetValue(std::int32_t) override {}
};

class TestService : public atl::CComObjectRoot, public ITestService {
 public:
  using interfaces = atl::interface_list<ITestService>;
  // Creation without an outer fails with E_FAIL.
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kRequired;
  ~TestService() { report("TestService destroyed"); }
  std::int32_t Answer() override { return 42; }
};

const atl::CategoryMapEntry* widget_categories() {
  // Static storage keeps the map valid after the return; the kCategoryEnd row marks its end.
  static constexpr atl::CategoryMapEntry map[] = {{atl::kCategoryImplemented, &kWidgetCategory},
                                                  {atl::kCategoryEnd, nullptr}};
  return map;
}

// The hooks run inside the library's start step, so they use nothing that a dynamic initialiser
// would have to set up first.
void widget_hook(bool starting) { report(starting ? "TestWidget start" : "TestWidget stop"); }
void loner_hook(bool starting) { report(starting ? "TestLoner start" : "TestLoner stop"); }
void service_hook(bool starting) { report(starting ? "TestService start" : "TestService stop"); }

// Constant-initialised but not const: the start step writes the module name and the list link into
// each entry.
constinit ClassEntry widget_entry = components::make_class_entry<TestWidget>(
    &kWidgetClsid, &widget_categories, kClassKindFactory, nullptr, &widget_hook);
constinit ClassEntry loner_entry = components::make_class_entry<TestLoner>(
    &kLonerClsid, nullptr, kClassKindFactory, nullptr, &loner_hook);
// A service entry also names its interface, which the glue test reads back through the registrar.
constinit ClassEntry service_entry = components::make_class_entry<TestService>(
    &kServiceClsid, nullptr, kClassKindService, &ITestService::iid, &service_hook);

// Order matters: linking reverses it, so the hooks run and the classes register as service, loner,
// widget.
ClassEntry* const entries[] = {&widget_entry, &loner_entry, &service_entry};

}  // namespace

components::ModuleDefinition components::module_definition() {
  // The returned span refers to the static array above, so it stays valid after the return.
  return {"test_component", "1.2.3.4", entries};
}
