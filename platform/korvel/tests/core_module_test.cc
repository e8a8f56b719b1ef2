/*
 * Checks how a module's class entries become an object map, get registered with a class registrar
 * and create objects. Each ModuleRecords test starts with a two-entry list, first then second,
 * under one descriptor. Both entries make a Greeter, but under different class identifiers and
 * with categories on the first alone. The tests share test_atl_module, so each must give back the
 * factories and the object map it leaves there. The last test checks a resource bundle by itself.
 */
#include "platform/korvel/core_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/atl_class_factory.h"
#include "platform/com/atl_com_ptr.h"
#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_resource_bundle.h"

namespace {
atl::CAtlModule test_atl_module;
}  // namespace

namespace atl {
// Returns the same module the descriptors below point at; the lock counts checked later are this
// object's.
CAtlModule& this_module() { return test_atl_module; }
}  // namespace atl

namespace {

class IGreeter : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{6A000001-0000-4000-8000-0000000000A1}");
  virtual int Greet() = 0;
};

class Greeter : public atl::CComObjectRoot, public IGreeter {
 public:
  using interfaces = atl::interface_list<IGreeter>;
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kAllowed;
  int Greet() override { return 42; }
};

constexpr CLSID kGreeterClsid = com::guid("{6A000001-0000-4000-8000-0000000000C1}");
constexpr CLSID kSecondClsid = com::guid("{6A000001-0000-4000-8000-0000000000C2}");
constexpr GUID kCategory = com::guid("{6A000001-0000-4000-8000-0000000000CA}");

// The table is static because its address must stay valid after the call. kCategoryEnd closes it,
// as no length is passed along.
const atl::CategoryMapEntry* greeter_categories() {
  static const atl::CategoryMapEntry map[] = {{atl::kCategoryImplemented, &kCategory},
                                              {atl::kCategoryEnd, nullptr}};
  return map;
}


// Fills an unlinked entry with no cached factory. The identifier is stored as a pointer, so clsid
// must outlive the entry; categories may be null for a class without any.
ClassEntry make_entry(const CLSID* clsid, atl::CategoryMapFunction categories) {
  return ClassEntry{{clsid, nullptr, &atl::CComClassFactory::CreateFactory,
                     &atl::CreateInstance<Greeter>, nullptr, 0, nullptr, categories, nullptr},
                    kClassKindFactory,
                    nullptr,
                    nullptr,
                    "probe",
                    nullptr};
}

class ModuleRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    first = make_entry(&kGreeterClsid, &greeter_categories);
    second = make_entry(&kSecondClsid, nullptr);
    // Linked as static initialisers would: each one onto the front.
    second.next = nullptr;
    first.next = &second;
    module = ModuleDescriptor{&test_atl_module, "probe", "1.2.3.4", &first, nullptr};
  }
  void TearDown() override {
    // cached_factory is a raw pointer that owns a reference, so what a test left cached is
    // released by hand.
    for (ClassEntry* e : {&first, &second}) {
      if (e->atl.cached_factory != nullptr) e->atl.cached_factory->Release();
    }
    // Runs also after tests that never initialised the module or already cleaned it up, so
    // cleanup() has to accept both.
    core::VORB_Module::cleanup(&module);
  }

  ClassEntry first{};
  ClassEntry second{};
  ModuleDescriptor module{};
  core::VORB_ClassRegistrar registrar;
};

TEST_F(ModuleRecords, InitializeBuildsTheObjectMapInListOrder) {
  ASSERT_EQ(core::VORB_Module::initialize(&module), S_OK);
  atl::ObjectMapEntry* const* map = test_atl_module.object_map;
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map[0], &first.atl);
  EXPECT_EQ(map[1], &second.atl);
  // A null pointer ends the map: two entries fill three slots.
  EXPECT_EQ(map[2], nullptr);
  // The map is still in place, so a second initialize() before cleanup() is refused.
  EXPECT_EQ(core::VORB_Module::initialize(&module), E_UNEXPECTED);
  core::VORB_Module::cleanup(&module);
  EXPECT_EQ(test_atl_module.object_map, nullptr);
  ModuleDescriptor nameless{&test_atl_module, nullptr, "1", nullptr, nullptr};
  EXPECT_EQ(core::VORB_Module::initialize(&nameless), E_POINTER);
}

TEST_F(ModuleRecords, RegisterAllAndRevokeAll) {
  ASSERT_EQ(core::VORB_Module::initialize(&module), S_OK);
  ASSERT_EQ(core::VORB_Module::registerAll(&module, nullptr, &registrar), S_OK);
  EXPECT_EQ(registrar.registeredClasses(), (std::vector<CLSID>{kGreeterClsid, kSecondClsid}));
  EXPECT_EQ(registrar.moduleOf(kGreeterClsid), &module);
  EXPECT_EQ(registrar.entryOf(kSecondClsid), &second);
  // Only first has a category table; second's is null and must simply not match.
  EXPECT_EQ(registrar.classesImplementing(kCategory), std::vector<CLSID>{kGreeterClsid});

  // A class identifier is registered once.
  EXPECT_EQ(core::VORB_Module::registerAll(&module, nullptr, &registrar), CO_E_OBJISREG);
  // The failed call must leave earlier registrations alone, so both classes remain.
  EXPECT_EQ(registrar.registeredClasses().size(), 2u);

  ASSERT_EQ(core::VORB_Module::revokeAll(&module, nullptr, &registrar), S_OK);
  EXPECT_TRUE(registrar.registeredClasses().empty());
  EXPECT_EQ(registrar.moduleOf(kGreeterClsid), nullptr);
  EXPECT_EQ(core::VORB_Module::registerAll(&module, nullptr, nullptr), E_POINTER);
}

TEST_F(ModuleRecords, RegistrationIsAllOrNothing) {
  // Another module already holds the second class.
  ClassEntry foreign = make_entry(&kSecondClsid, nullptr);
  ModuleDescriptor other{&test_atl_module, "other", "1.0.0.0", &foreign, nullptr};
  ASSERT_EQ(registrar.registerClass(foreign, other), S_OK);
  // first is free and second clashes. Finding kSecondClsid alone afterwards shows that first did
  // not stay registered.
  EXPECT_EQ(core::VORB_Module::registerAll(&module, nullptr, &registrar), CO_E_OBJISREG);
  EXPECT_EQ(registrar.registeredClasses(), std::vector<CLSID>{kSecondClsid});
  EXPECT_EQ(registrar.moduleOf(kSecondClsid), &other);
  // Revoking this module leaves the other module's class alone.
  core::VORB_Module::revokeAll(&module, nullptr, &registrar);
  // Both modules list this identifier, so revoking must go by module and not by identifier alone.
  EXPECT_TRUE(registrar.isRegistered(kSecondClsid));
}

TEST_F(ModuleRecords, CreatesObjectsThroughOneCachedFactory) {
  ASSERT_EQ(core::VORB_Module::registerAll(&module, nullptr, &registrar), S_OK);
  // Taken before this test makes a factory or object, as the base for the lock checks below.
  const std::int32_t locks = test_atl_module.GetLockCount();

  atl::CComPtr<IClassFactory> factory;
  ASSERT_EQ(registrar.getClassObject(kGreeterClsid, IClassFactory::iid, factory.put()), S_OK);
  ASSERT_NE(first.atl.cached_factory, nullptr);
  IUnknown* cached = first.atl.cached_factory;
  atl::CComPtr<IClassFactory> again;
  ASSERT_EQ(registrar.getClassObject(kGreeterClsid, IClassFactory::iid, again.put()), S_OK);
  EXPECT_EQ(again.get(), factory.get());
  EXPECT_EQ(first.atl.cached_factory, cached);
  factory.reset();
  again.reset();
  EXPECT_EQ(test_atl_module.GetLockCount(), locks);  // the cached reference holds no lock

  atl::CComPtr<IGreeter> greeter;
  ASSERT_EQ(registrar.createInstance(kGreeterClsid, nullptr, IGreeter::iid, greeter.put()), S_OK);
  EXPECT_EQ(greeter->Greet(), 42);
  // The live greeter holds exactly one lock and gives it back on its last release.
  EXPECT_EQ(test_atl_module.GetLockCount(), locks + 1);
  greeter.reset();
  EXPECT_EQ(test_atl_module.GetLockCount(), locks);

  // The non-null start value shows that a failed creation clears the out pointer.
  void* object = reinterpret_cast<void*>(1);
  const CLSID unknown = com::guid("{6A000001-0000-4000-8000-0000000000FF}");
  EXPECT_EQ(registrar.createInstance(unknown, nullptr, IGreeter::iid, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(registrar.createInstance(kGreeterClsid, nullptr, IGreeter::iid, nullptr), E_POINTER);
}

TEST_F(ModuleRecords, EntryWithoutCreatorsIsNotAvailable) {
  second.atl.get_class_object = nullptr;
  // Registration succeeds without the creator; the lack shows only when the class object is asked
  // for.
  ASSERT_EQ(core::VORB_Module::registerAll(&module, nullptr, &registrar), S_OK);
  void* object = nullptr;
  EXPECT_EQ(registrar.getClassObject(kSecondClsid, IClassFactory::iid, &object),
            CLASS_E_CLASSNOTAVAILABLE);
}

TEST(ResourceBundle, IsNamedAndCleansUpOnce) {
  core::VORB_ResourceBundle bundle("sorvik1");
  EXPECT_EQ(bundle.name(), "sorvik1");
  EXPECT_FALSE(bundle.isCleanedUp());
  bundle.cleanup();
  // The repeated call must do no harm, and the name stays readable afterwards.
  bundle.cleanup();
  EXPECT_TRUE(bundle.isCleanedUp());
  EXPECT_EQ(bundle.name(), "sorvik1");
}

}  // namespace
