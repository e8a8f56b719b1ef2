#include "platform/korvel/core_platform_services.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/korvel/core_exit_code.h"
#include "platform/korvel/core_init_manager.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/core_sound_capture.h"
#include "platform/korvel/manual_task_executor.h"
#include "platform/korvel/memory_settings_store.h"

namespace {

using String = vesk::BasicString<char16_t>;
// These two ids are registered below with factories that throw and that return E_FAIL, so each way
// a factory can fail has its own class.
constexpr CLSID kThrowing = com::guid("{6A000002-0000-4000-8000-0000000000C1}");
constexpr CLSID kFailing = com::guid("{6A000002-0000-4000-8000-0000000000C2}");

// Members are destroyed in reverse order, so services_ goes before context_. A
// ScopedPlatformServices local to a test body ends before both, which means the table is no longer
// installed when it is destroyed.
class ProcessServices : public ::testing::Test {
 protected:
  ModuleDescriptor module_{nullptr, "probe", "1.0.0.0", nullptr, nullptr};
  core::Process context_{core::PoolType{6}};
  core::PlatformServices services_;
};

TEST_F(ProcessServices, WithoutATableTheProcessOffersNothing) {
  // The remaining checks only mean something with no table installed, so one left over from
  // another test stops this test here.
  ASSERT_EQ(core::PlatformServices::current(), nullptr);
  // A non-null start value proves that a failed createObject writes null itself instead of leaving
  // the caller's pointer alone.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_FALSE(context_.process()->createObject(core::kTaskExecutorClass, core::ITaskExecutor::iid,
                                                &object));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(context_.process()->getService(core::kSettingsStoreService), nullptr);
  EXPECT_FALSE(context_.process()->noteName("vostrel"));
}

TEST_F(ProcessServices, CreatesLendsAndNotesThroughTheInstalledTable) {
  core::ScopedPlatformServices installed(services_);
  auto executor = core::make_object<core::ManualTaskExecutor>();
  auto store = core::make_object<core::MemorySettingsStore>();
  services_.addObject(core::kTaskExecutorClass, executor.get());
  services_.addService(core::kSettingsStoreService, static_cast<core::ISettingsStore*>(store.get()));
  services_.addClass(kThrowing, [](REFIID, void**) -> HRESULT { throw std::runtime_error("no"); });
  services_.addClass(kFailing, [](REFIID, void**) { return E_FAIL; });

  core::VORB_Process* process = core::current_process();
  atl::CComPtr<core::ITaskExecutor> made;
  ASSERT_TRUE(process->createObject(core::kTaskExecutorClass, core::ITaskExecutor::iid, made.put()));
  // addObject registers an existing instance, so creation hands out that same object rather than a
  // new one.
  EXPECT_EQ(made.get(), static_cast<core::ITaskExecutor*>(executor.get()));
  struct Case {
    CLSID clsid;
    IID iid;
  };
  // Four ways to fail with the same result, false and a null object: a factory that throws, one
  // that returns an error, a registered object asked for an interface it lacks, and a class never
  // registered. The exception must not cross createObject.
  for (const Case& c : {Case{kThrowing, IUnknown::iid}, Case{kFailing, IUnknown::iid},
                        Case{core::kTaskExecutorClass, core::ISettingsStore::iid},
                        Case{core::kSoundCaptureFactoryClass, IUnknown::iid}}) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_FALSE(process->createObject(c.clsid, c.iid, &object));
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(process->getService(core::kSettingsStoreService),
            static_cast<core::ISettingsStore*>(store.get()));
  // This id was registered as an object, not as a service, and getService does not find it.
  EXPECT_EQ(process->getService(core::kTaskExecutorClass), nullptr);
  EXPECT_TRUE(process->noteName("vostrel"));
  process->noteName("kelmor");
  EXPECT_EQ(services_.notedNames(), (std::vector<std::string>{"vostrel", "kelmor"}));
  made.reset();
  services_.removeClass(core::kTaskExecutorClass);
}

TEST(SettingsStore, KeepsTheLastValueAndItsKind) {
  auto store = core::make_object<core::MemorySettingsStore>();
  // A lookup that misses must leave the output as it was, so a caller can fill in its default
  // beforehand.
  String out(u"untouched");
  EXPECT_FALSE(store->getValue(String(u"App/Microphone"), out));
  EXPECT_EQ(out.view(), u"untouched");
  store->setValue(String(u"App/Microphone"), core::kSettingsValueType, core::Value(String(u"A")));
  store->setValue(String(u"App/Microphone"), core::kSettingsValueType,
                  core::Value(String(u"Second microphone")));
  EXPECT_TRUE(store->getValue(String(u"App/Microphone"), out));
  EXPECT_EQ(out.view(), u"Second microphone");
  EXPECT_EQ(store->typeOf(u"App/Microphone"), core::kSettingsValueType);
  // Writes are counted per call, not per key: two values stored under one key give 2.
  EXPECT_EQ(store->writes(), 2);
}

TEST(ManualExecutor, RunsQueuedTasksInOrderAndLeavesTheirOwnPostsForLater) {
  auto executor = core::make_object<core::ManualTaskExecutor>();
  std::vector<int> ran;
  executor->post([&] { ran.push_back(1); });
  // This task posts another while the queue is being run. The new one must wait for the next
  // runPending, so a task that keeps posting cannot hold a single run forever.
  executor->post([&] {
    ran.push_back(2);
    executor->post([&] { ran.push_back(3); });
  });
  executor->post([] { throw std::runtime_error("dropped"); });
  // Three tasks were queued when the run began, and the throwing one counts too although its
  // exception goes no further. That gives 3 run, {1, 2} recorded and 1 still pending.
  EXPECT_EQ(executor->runPending(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(executor->pending(), 1u);
  EXPECT_EQ(executor->runPending(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(Runtime, ManagersNestAndTheExitCodeIsTheLastSet) {
  EXPECT_FALSE(core::runtime_running());
  {
    core::CoreInitManager outer;
    {
      core::CoreInitManager inner;
      EXPECT_TRUE(core::runtime_running());
    }
    // The inner manager has ended, but the outer one still keeps the runtime up; only the end of
    // the last one stops it.
    EXPECT_TRUE(core::runtime_running());
  }
  EXPECT_FALSE(core::runtime_running());
  core::set_exit_code(3);
  core::set_exit_code(-2);
  EXPECT_EQ(core::get_exit_code(), -2);
  // Puts the code back to 0 so that later tests do not inherit -2.
  core::set_exit_code(0);
}

}  // namespace
