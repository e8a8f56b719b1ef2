// Loads the test component library (tests/test_component) as the platform
// would and drives it through VORB_Main, the registrar and class factories.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/tests/test_component/test_component_interfaces.h"
#include "platform/com/atl_com_ptr.h"
#include "platform/com/tests/outer_unknown.h"
#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/core_resource_bundle.h"
#include "platform/nimbra/nimbra.h"

namespace {
// Built on first use, so an early report finds a constructed list whatever the order of static
// initialisers.
std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

// The loaded library calls this by its unmangled name. The text is copied into a std::string, so
// recorded events outlive the library that sent them.
extern "C" __attribute__((visibility("default"))) void components_test_event(const char* text) {
  events().push_back(text);
}

namespace {

using namespace test_component;
using Strings = std::vector<std::string>;
using VorbMain = void (*)(core::VORB_Process*, core::VORB_ClassRegistrar*, std::int32_t);

// Records when it lets go of its inner object.
struct Outer final : com_test::outer_unknown_t {
  Outer() { before_inner_release = [] { events().push_back("outer releases inner"); }; }
};

// Each test gets a freshly loaded library and its own registrar. Loading alone registers nothing:
// a test that needs the classes calls main_ with 0 first.
class ComponentGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    events().clear();
    // Counted before the library is loaded, so memory taken by its start step is part of the later
    // comparison. The events are cleared first for the same reason: loading already reports the
    // start hooks.
    live_before_load_ = nimbra_live_allocations();
    load();
  }
  void TearDown() override {
    // A null handle means the test unloaded the library itself. Otherwise the classes are revoked
    // first, while the library's VORB_Main and its class entries are still mapped.
    if (library_ != nullptr) {
      main_(nullptr, &registrar_, 1);
      unload();
    }
  }
  void load() {
    // The ELF constructor runs inside dlopen, so the start events are recorded by the time it
    // returns. RTLD_NOW makes an unresolved function fail here rather than at its first call.
    library_ = dlopen(TEST_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    main_ = reinterpret_cast<VorbMain>(dlsym(library_, "VORB_Main"));
    ASSERT_NE(main_, nullptr) << dlerror();
  }
  void unload() {
    ASSERT_EQ(dlclose(library_), 0);
    library_ = nullptr;
  }
  std::int32_t module_locks() const {
    const ModuleDescriptor* module = registrar_.moduleOf(kWidgetClsid);
    // Gives -1 when the widget class is not registered, which cannot be mistaken for a count of
    // zero locks.
    return module == nullptr ? -1 : module->atl_module->GetLockCount();
  }
  template <class I>
  HRESULT create(REFCLSID clsid, IUnknown* outer, atl::CComPtr<I>& out, REFIID riid = I::iid) {
    return registrar_.createInstance(clsid, outer, riid, out.put());
  }

  void* library_ = nullptr;
  VorbMain main_ = nullptr;
  core::VORB_ClassRegistrar registrar_;
  std::int64_t live_before_load_ = 0;
};

TEST_F(ComponentGlue, StartAndStopRunTheHooksInObjectMapOrder) {
  // Each entry went onto the front of the list: the last one named runs first.
  EXPECT_EQ(events(), (Strings{"TestService start", "TestLoner start", "TestWidget start"}));
  events().clear();
  unload();
  EXPECT_EQ(events(), (Strings{"TestService stop", "TestLoner stop", "TestWidget stop"}));
  EXPECT_EQ(nimbra_live_allocations(), live_before_load_);
}

TEST_F(ComponentGlue, VorbMainRegistersRevokesAndIgnoresOtherCodes) {
  main_(nullptr, &registrar_, 2);
  EXPECT_TRUE(registrar_.registeredClasses().empty());

  main_(nullptr, &registrar_, 0);
  // Registration follows the linked list, so the service, named last in the definition, comes
  // first.
  EXPECT_EQ(registrar_.registeredClasses(),
            (std::vector<CLSID>{kServiceClsid, kLonerClsid, kWidgetClsid}));
  const ModuleDescriptor* module = registrar_.moduleOf(kWidgetClsid);
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(module->name, "test_component");
  EXPECT_STREQ(module->version, "1.2.3.4");
  ASSERT_NE(module->resource_bundle, nullptr);
  EXPECT_EQ(module->resource_bundle->name(), "test_component");
  EXPECT_FALSE(module->resource_bundle->isCleanedUp());
  // Three classes fill indexes 0 to 2, and the null at index 3 ends the map.
  EXPECT_EQ(module->atl_module->object_map[3], nullptr);

  const ClassEntry* service = registrar_.entryOf(kServiceClsid);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->kind, kClassKindService);
  EXPECT_EQ(*service->service_iid, ITestService::iid);
  EXPECT_STREQ(service->module_name, "test_component");
  EXPECT_EQ(service->auxiliary(), 0);
  EXPECT_EQ(service->atl.object_description(), nullptr);
  EXPECT_EQ(registrar_.entryOf(kWidgetClsid)->kind, kClassKindFactory);
  EXPECT_EQ(registrar_.classesImplementing(kWidgetCategory), std::vector<CLSID>{kWidgetClsid});

  // An unknown code must leave existing registrations alone, just as code 2 did with an empty
  // registrar.
  main_(nullptr, &registrar_, 7);
  EXPECT_EQ(registrar_.registeredClasses().size(), 3u);
  main_(nullptr, &registrar_, 0);  // already registered: refused, nothing doubled
  EXPECT_EQ(registrar_.registeredClasses().size(), 3u);

  main_(nullptr, &registrar_, 1);
  EXPECT_TRUE(registrar_.registeredClasses().empty());
}

TEST_F(ComponentGlue, PlainObjectLocksTheModuleWhileItLives) {
  main_(nullptr, &registrar_, 0);
  ASSERT_EQ(module_locks(), 0);
  atl::CComPtr<ITestWidget> widget;
  ASSERT_EQ(create(kWidgetClsid, nullptr, widget), S_OK);
  EXPECT_EQ(widget->Value(), 7);
  widget->SetValue(12);
  EXPECT_EQ(widget->Value(), 12);
  EXPECT_EQ(module_locks(), 1);

  atl::CComPtr<IUnknown> identity;
  ASSERT_EQ(widget->QueryInterface(IUnknown::iid, identity.put()), S_OK);
  // The widget pointer holds one reference and the identity pointer a second, so AddRef gives 3
  // and Release goes back to 2.
  EXPECT_EQ(widget->AddRef(), 3u);
  EXPECT_EQ(widget->Release(), 2u);
  identity.reset();
  void* none = nullptr;
  EXPECT_EQ(widget->QueryInterface(ITestService::iid, &none), E_NOINTERFACE);

  EXPECT_EQ(events().size(), 3u);  // only the start hooks so far
  widget.reset();
  EXPECT_EQ(events().back(), "TestWidget destroyed");
  EXPECT_EQ(module_locks(), 0);
}

TEST_F(ComponentGlue, AggregatedObjectCountsOnItsOuterAndDiesWithIt) {
  main_(nullptr, &registrar_, 0);
  auto* outer = new Outer;
  // An aggregated object is requested as IUnknown: the outer keeps that pointer as its inner and
  // uses it to control the object's life.
  ASSERT_EQ(registrar_.createInstance(kWidgetClsid, outer, IUnknown::iid, outer->inner.put()),
            S_OK);
  EXPECT_EQ(module_locks(), 1);
  // Holding the inner does not count on the outer, which still has just the creator's reference.
  EXPECT_EQ(outer->count, 1u);

  atl::CComPtr<ITestWidget> widget;
  ASSERT_EQ(outer->QueryInterface(ITestWidget::iid, widget.put()), S_OK);
  // An interface obtained through the outer counts on the outer, taking it from 1 to 2.
  EXPECT_EQ(outer->count, 2u);
  atl::CComPtr<IUnknown> identity;
  ASSERT_EQ(widget->QueryInterface(IUnknown::iid, identity.put()), S_OK);
  // COM identity: asking any interface of the aggregate for IUnknown must lead to the outer, not
  // to the inner object.
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(outer));
  identity.reset();
  widget.reset();
  EXPECT_EQ(outer->count, 1u);

  events().clear();
  // Takes the count from 1 to 0, at which the outer lets go of its inner. The outer's own memory
  // remains and is freed by the delete at the end.
  outer->Release();
  EXPECT_EQ(events(), (Strings{"outer releases inner", "TestWidget destroyed"}));
  EXPECT_EQ(module_locks(), 0);
  delete outer;
}

TEST_F(ComponentGlue, AggregationRulesOfEachClass) {
  main_(nullptr, &registrar_, 0);
  Outer outer;
  struct Case {
    const char* name;
    CLSID clsid;
    bool aggregated;
    IID iid;
    HRESULT expected;
  };
  // The widget allows aggregation, the loner refuses it and the service requires it. Even where it
  // is allowed, asking for something other than IUnknown with an outer is refused.
  const Case cases[] = {
      {"widget plain", kWidgetClsid, false, ITestWidget::iid, S_OK},
      {"widget aggregated, not IUnknown", kWidgetClsid, true, ITestWidget::iid,
       CLASS_E_NOAGGREGATION},
      {"loner plain", kLonerClsid, false, ITestWidget::iid, S_OK},
      {"loner aggregated", kLonerClsid, true, IUnknown::iid, CLASS_E_NOAGGREGATION},
      {"service plain", kServiceClsid, false, ITestService::iid, E_FAIL},
      {"service aggregated", kServiceClsid, true, IUnknown::iid, S_OK},
  };
  for (const Case& c : cases) {
    // A non-null start value, so the null check below proves that a failed call cleared the
    // pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(registrar_.createInstance(c.clsid, c.aggregated ? &outer : nullptr, c.iid, &object),
              c.expected)
        << c.name;
    if (SUCCEEDED(c.expected)) {
      // For the aggregated service this is the inner's own IUnknown, so releasing it ends the
      // object without touching the outer's count.
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr) << c.name;
    }
    EXPECT_EQ(module_locks(), 0) << c.name;
  }
  EXPECT_EQ(outer.count, 1u);
}

TEST_F(ComponentGlue, FactoryIsCachedAndLocksOnRequest) {
  main_(nullptr, &registrar_, 0);
  atl::CComPtr<IClassFactory> factory;
  ASSERT_EQ(registrar_.getClassObject(kWidgetClsid, IClassFactory::iid, factory.put()), S_OK);
  EXPECT_EQ(module_locks(), 1);  // our reference; the entry's cached one holds none
  EXPECT_EQ(factory->LockServer(true), S_OK);
  // One lock for the factory reference plus one from LockServer(true).
  EXPECT_EQ(module_locks(), 2);
  EXPECT_EQ(factory->LockServer(false), S_OK);
  atl::CComPtr<IClassFactory> again;
  ASSERT_EQ(registrar_.getClassObject(kWidgetClsid, IClassFactory::iid, again.put()), S_OK);
  EXPECT_EQ(again.get(), factory.get());
  again.reset();
  factory.reset();
  // Zero although the entry still caches the factory, so the cache alone does not keep the module
  // locked.
  EXPECT_EQ(module_locks(), 0);

  // The stop step releases the cached factories: nothing of the library's
  // stays allocated once it is unloaded.
  main_(nullptr, &registrar_, 1);
  unload();
  EXPECT_EQ(nimbra_live_allocations(), live_before_load_);
}

TEST_F(ComponentGlue, LibraryMemoryComesFromNimbraOnlyInsideTheLibrary) {
  main_(nullptr, &registrar_, 0);
  atl::CComPtr<IClassFactory> factory;  // made and cached before counting
  // Creating the factory allocates and the entry keeps it. Doing so here keeps that memory out of
  // the difference measured below.
  ASSERT_EQ(registrar_.getClassObject(kWidgetClsid, IClassFactory::iid, factory.put()), S_OK);
  const std::int64_t before = nimbra_live_allocations();
  auto* own = new int(5);  // this program keeps the runtime's operators
  EXPECT_EQ(nimbra_live_allocations(), before);
  delete own;
  atl::CComPtr<ITestWidget> widget;
  ASSERT_EQ(create(kWidgetClsid, nullptr, widget), S_OK);
#ifndef NIMBRA_ROUTES_COMPONENTS
  EXPECT_EQ(nimbra_live_allocations(), before);  // routing is off under AddressSanitizer
#else
  EXPECT_GT(nimbra_live_allocations(), before);
#endif
  widget.reset();
  EXPECT_EQ(nimbra_live_allocations(), before);
}

TEST_F(ComponentGlue, LoadsAgainAfterUnloading) {
  unload();
  events().clear();
  load();
  // The hooks report again only if the unload was real: dlopen on a library still loaded runs no
  // constructors.
  EXPECT_EQ(events(), (Strings{"TestService start", "TestLoner start", "TestWidget start"}));
  main_(nullptr, &registrar_, 0);
  // Destroyed at the end of the test body, before TearDown unloads the library, so its Release
  // still finds the widget's code mapped.
  atl::CComPtr<ITestWidget> widget;
  EXPECT_EQ(create(kWidgetClsid, nullptr, widget), S_OK);
}

}  // namespace
