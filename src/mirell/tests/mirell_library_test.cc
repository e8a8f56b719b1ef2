// Loads libmirell.so as the platform would: VORB_Main, the registrar and
// the class factories, with the services made inside aggregates.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_events.h"
#include "platform/korvel/core_resource_bundle.h"
#include "src/mirell/tests/sound_service_fixture.h"

namespace {

using namespace mirell_test;
using VorbMain = void (*)(core::VORB_Process*, core::VORB_ClassRegistrar*, std::int32_t);

// Wraps every test in one load and unload of the library. The third argument of VORB_Main picks
// the direction: 0 registers the classes with registrar_, 1 takes them out again.
class MirellLibrary : public SoundServiceTest {
 protected:
  void SetUp() override {
    SoundServiceTest::SetUp();
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the load
    // instead of a later call; RTLD_LOCAL keeps its own symbols from satisfying libraries loaded
    // afterwards.
    library_ = dlopen(MIRELL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    main_ = reinterpret_cast<VorbMain>(dlsym(library_, "VORB_Main"));
    ASSERT_NE(main_, nullptr) << dlerror();
    main_(host_.process(), &registrar_, 0);
  }
  void TearDown() override {
    if (library_ == nullptr) return;
    // Has to come before dlclose, which may unmap the code main_ points to.
    main_(host_.process(), &registrar_, 1);
    EXPECT_EQ(dlclose(library_), 0);
  }
  std::int32_t module_locks() const {
    return registrar_.moduleOf(mirell::kSoundCaptureServiceClsid)->atl_module->GetLockCount();
  }

  core::VORB_ClassRegistrar registrar_;
  void* library_ = nullptr;
  VorbMain main_ = nullptr;
};

TEST_F(MirellLibrary, RegistersBothServiceClassesUnderItsModule) {
  // Vectors compare in order, so playback is expected ahead of capture.
  EXPECT_EQ(registrar_.registeredClasses(),
            (std::vector<CLSID>{mirell::kSoundPlaybackServiceClsid,
                                mirell::kSoundCaptureServiceClsid}));
  const struct {
    CLSID clsid;
    IID service;
  } classes[] = {{mirell::kSoundCaptureServiceClsid, mirell::ISoundCaptureService::iid},
                 {mirell::kSoundPlaybackServiceClsid, mirell::ISoundPlaybackService::iid}};
  for (const auto& c : classes) {
    const ClassEntry* entry = registrar_.entryOf(c.clsid);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, kClassKindService);
    EXPECT_EQ(*entry->service_iid, c.service);
    EXPECT_STREQ(entry->module_name, "mirell");
  }
  const ModuleDescriptor* module = registrar_.moduleOf(mirell::kSoundCaptureServiceClsid);
  EXPECT_STREQ(module->name, "mirell");
  ASSERT_NE(module->resource_bundle, nullptr);
  EXPECT_EQ(module->resource_bundle->name(), "mirell");
  // Taken out for the check below, then registered again so that TearDown's call with 1 finds the
  // classes in place.
  main_(host_.process(), &registrar_, 1);
  EXPECT_TRUE(registrar_.registeredClasses().empty());
  main_(host_.process(), &registrar_, 0);
}

TEST_F(MirellLibrary, ServicesAreMadeOnlyInsideAnAggregate) {
  for (const CLSID& clsid : {mirell::kSoundCaptureServiceClsid, mirell::kSoundPlaybackServiceClsid}) {
    // Starts as a non-null value so that the check for nullptr proves the failed call cleared it.
    void* plain = reinterpret_cast<void*>(1);
    EXPECT_EQ(registrar_.createInstance(clsid, nullptr, IUnknown::iid, &plain), E_FAIL);
    EXPECT_EQ(plain, nullptr);
    com_test::outer_unknown_t outer;
    void* refused = reinterpret_cast<void*>(1);
    // An outer object is given this time, but an aggregated object may first be asked only for
    // IUnknown, so another interface id is refused, with a different code than a missing outer.
    EXPECT_EQ(registrar_.createInstance(clsid, &outer, core::IEventRecipient::iid, &refused),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(module_locks(), 0);
  }
}

TEST_F(MirellLibrary, CaptureThroughTheLibraryDeliversToAListener) {
  Aggregate<mirell::ISoundCaptureService> capture;
  // The new object's own IUnknown goes into outer.inner; the query on outer below then reaches the
  // service through it.
  ASSERT_EQ(registrar_.createInstance(mirell::kSoundCaptureServiceClsid, &capture.outer,
                                      IUnknown::iid, capture.outer.inner.put()),
            S_OK);
  ASSERT_EQ(capture.outer.QueryInterface(mirell::ISoundCaptureService::iid, capture.service.put()),
            S_OK);
  // Counts objects, not references: the test holds both inner and service, yet the count is 1.
  EXPECT_EQ(module_locks(), 1);
  auto listener = core::make_object<RecordingListener>();
  capture.service->addListener(as_listener(listener));
  auto data = core::make_object<TestData>();
  EXPECT_TRUE(capture_factory_->last()->fire(data.get()));
  EXPECT_EQ(executor_->runPending(), 1u);
  EXPECT_EQ(listener->received(), std::vector<IUnknown*>{data.get()});

  Aggregate<mirell::ISoundPlaybackService> playback;
  ASSERT_EQ(registrar_.createInstance(mirell::kSoundPlaybackServiceClsid, &playback.outer,
                                      IUnknown::iid, playback.outer.inner.put()),
            S_OK);
  ASSERT_EQ(playback.outer.QueryInterface(mirell::ISoundPlaybackService::iid,
                                          playback.service.put()),
            S_OK);
  playback.service->setDevice(String(u"Speakers"));
  EXPECT_EQ(settings_->text(u"App/Speakers"), std::u16string(u"Speakers"));
  // One object of each class adds up in the count read through the capture class, so both share
  // one module.
  EXPECT_EQ(module_locks(), 2);
  // Releases by hand so the count can be seen back at 0 before TearDown unloads the library.
  capture.release();
  playback.release();
  EXPECT_EQ(module_locks(), 0);
}

}  // namespace
