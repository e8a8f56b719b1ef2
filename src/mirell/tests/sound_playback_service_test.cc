/*
 * Drives SoundPlaybackService against recording or specially made devices and checks its answers
 * and what reaches the device. The service makes its device on the first operation, whichever it
 * is, for the name found in the settings store, and passes later calls to the same device. Process
 * death ends this for good once a device has been made: later calls answer zero or empty text,
 * though setDevice still stores its name. Some tests add threads, to check that racing first calls
 * make one device and that a call in progress keeps the device alive after death.
 */
#include "src/mirell/src/sound_playback_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <functional>
#include <string>
#include <thread>

#include "platform/korvel/core_events.h"
#include "src/mirell/tests/sound_service_fixture.h"

namespace {

using namespace mirell_test;
using mirell::ISoundPlaybackService;
using mirell::SoundPlaybackService;
using Call = core::RecordingPlaybackDevice::Call;

class SoundPlayback : public SoundServiceTest {
 protected:
  void SetUp() override {
    SoundServiceTest::SetUp();
    // Sets what the factory's devices answer: the words for query3, the text for query4, 17 for
    // call6 and 99 for call8. None of them is the zero or empty answer of a service without a
    // device, so the two can be told apart.
    playback_factory_->setAnswers({{11, 22, 33}, u"Kitchen speakers", 17, 99});
    make<SoundPlaybackService>(playback_);
  }
  ISoundPlaybackService* service() { return playback_.service.get(); }

  Aggregate<ISoundPlaybackService> playback_;
};

// Every operation, as a first call that may create the device.
const std::pair<const char*, std::function<void(ISoundPlaybackService*)>> kOperations[] = {
    {"query3", [](ISoundPlaybackService* s) { s->query3(); }},
    {"query4", [](ISoundPlaybackService* s) { s->query4(); }},
    {"setDevice", [](ISoundPlaybackService* s) { s->setDevice(String(u"Hall")); }},
    {"call6", [](ISoundPlaybackService* s) { s->call6(1, 2); }},
    {"call7", [](ISoundPlaybackService* s) { s->call7(3); }},
    {"call8", [](ISoundPlaybackService* s) { s->call8(4, 5); }},
};

TEST_F(SoundPlayback, TheFirstOperationOfAnyKindCreatesTheDeviceOnce) {
  for (const auto& [name, operation] : kOperations) {
    SCOPED_TRACE(name);
    // Written again for each operation, since the setDevice row leaves Hall in the store.
    settings_->setValue(String(u"App/Speakers"), core::kSettingsValueType,
                        core::Value(String(u"Studio monitors")));
    Aggregate<ISoundPlaybackService> aggregate;
    make<SoundPlaybackService>(aggregate);
    const std::size_t before = playback_factory_->devices().size();
    operation(aggregate.service.get());
    EXPECT_EQ(playback_factory_->devices().size(), before + 1);
    // setDevice stores its name before the device is made for the stored one.
    EXPECT_EQ(playback_factory_->requestedNames().back(),
              std::string(name) == "setDevice" ? u"Hall" : u"Studio monitors");
    operation(aggregate.service.get());
    aggregate.service->query3();
    EXPECT_EQ(playback_factory_->devices().size(), before + 1);
    aggregate.release();
  }
}

TEST_F(SoundPlayback, EachSlotWithTheDeviceAndAfterProcessDeath) {
  struct Expected {
    core::PlaybackWords query3;
    std::u16string query4;
    std::int32_t call6;
    std::uint32_t call8;
    std::size_t device_calls;  // what reached the device in this phase
  };
  const std::pair<const char*, Expected> phases[] = {
      {"with the device", {{11, 22, 33}, u"Kitchen speakers", 17, 99, 6}},
      {"after process death", {{0, 0, 0}, u"", 0, 0, 0}},
  };
  EXPECT_TRUE(playback_factory_->devices().empty()) << "nothing is created before a call";
  atl::CComPtr<core::RecordingPlaybackDevice> device;
  for (const auto& [phase, expected] : phases) {
    SCOPED_TRACE(phase);
    // Null in the first phase, where no call has been made yet. The later check then takes 6 - 0 =
    // 6 with the device and 6 - 6 = 0 after death.
    const std::size_t calls_before = device ? device->calls().size() : 0;
    EXPECT_EQ(service()->query3(), expected.query3);
    EXPECT_EQ(service()->query4().view(), expected.query4);
    EXPECT_EQ(service()->call6(5, 6), expected.call6);
    service()->call7(7);
    EXPECT_EQ(service()->call8(8, 9), expected.call8);
    service()->setDevice(String(u"Garden"));
    EXPECT_EQ(settings_->text(u"App/Speakers"), std::u16string(u"Garden"))
        << "the choice is stored either way";
    if (!device) device = playback_factory_->devices().at(0);
    EXPECT_EQ(device->calls().size() - calls_before, expected.device_calls);
    core::raise_event(core::kProcessDeathEvent);
  }
  ASSERT_EQ(playback_factory_->devices().size(), 1u) << "never created again";
  const std::vector<Call> calls = device->calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[2].name, "call6");
  EXPECT_EQ(calls[2].first, 5u);
  EXPECT_EQ(calls[2].second, 6u);
  EXPECT_EQ(calls[3].name, "call7");
  EXPECT_EQ(calls[3].first, 7u);
  EXPECT_EQ(calls[4].name, "call8");
  EXPECT_EQ(calls[4].second, 9u);
  EXPECT_EQ(calls[5].name, "setDevice");
  EXPECT_EQ(calls[5].text, u"Garden");
}

TEST_F(SoundPlayback, SetDeviceFirstStoresCreatesForTheNameAndSelectsIt) {
  service()->setDevice(String(u"Bluetooth headphones"));
  EXPECT_EQ(settings_->text(u"App/Speakers"), std::u16string(u"Bluetooth headphones"));
  EXPECT_EQ(settings_->typeOf(u"App/Speakers"), core::kSettingsValueType);
  // The new name is stored before the factory is asked, so one creation is enough and already
  // carries that name; the device is still told again through setDevice.
  EXPECT_EQ(playback_factory_->requestedNames(),
            std::vector<std::u16string>{u"Bluetooth headphones"});
  const std::vector<Call> calls = playback_factory_->devices().at(0)->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "setDevice");
  EXPECT_EQ(calls[0].text, u"Bluetooth headphones");
}

TEST_F(SoundPlayback, WithoutSettingsTheDeviceIsMadeForTheEmptyName) {
  // Withdrawn before the first call, when the name would be looked up; the device is made all the
  // same and call6 gets its 17.
  services_.removeService(core::kSettingsStoreService);
  EXPECT_EQ(service()->call6(1, 1), 17);
  EXPECT_EQ(playback_factory_->requestedNames(), std::vector<std::u16string>{u""});
}

TEST_F(SoundPlayback, AFailedCreationAnswersTheDefaultAndTheNextCallTriesAgain) {
  // A failed attempt isn't final, unlike death: the second query3 asks the factory again, which
  // makes 2 requested names but one device.
  playback_factory_->failNext(1);
  EXPECT_EQ(service()->query3(), (core::PlaybackWords{0, 0, 0}));
  EXPECT_TRUE(playback_factory_->devices().empty());
  EXPECT_EQ(service()->query3(), (core::PlaybackWords{11, 22, 33}));
  EXPECT_EQ(playback_factory_->requestedNames().size(), 2u);
}

TEST_F(SoundPlayback, DeathBeforeTheFirstCallStillLetsItCreate) {
  // There is no device to give up yet, and the event leaves creation open; in the phases test
  // above, death after creation is final.
  core::raise_event(core::kProcessDeathEvent);
  EXPECT_EQ(service()->call8(0, 0), 99u);
  EXPECT_EQ(playback_factory_->devices().size(), 1u);
}

TEST_F(SoundPlayback, EightThreadsOnTheFirstCallCreateOneDevice) {
  // Holds a creation open for 20 ms, so the other threads are likely to arrive while it is under
  // way and an unguarded check would show as a second device.
  playback_factory_->setCreationDelay(std::chrono::milliseconds(20));
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<std::int32_t> answers(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread runs in a process context of its own, as platform threads do.
      core::Process context(core::PoolType{6});
      context.construct(&host_module_);
      start.arrive_and_wait();
      answers[t] = service()->call6(static_cast<std::uint32_t>(t), 0);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(playback_factory_->devices().size(), 1u);
  EXPECT_EQ(playback_factory_->requestedNames().size(), 1u);
  for (std::int32_t answer : answers) EXPECT_EQ(answer, 17);
  EXPECT_EQ(playback_factory_->devices()[0]->calls().size(), std::size_t{kThreads});
}

TEST_F(SoundPlayback, DeathRacingWithCallsNeverReleasesADeviceInUse) {
  // Makes the device before the race; if death came first, a later call would create one and call6
  // at the end would answer 17.
  service()->query3();
  std::thread caller([&] {
    core::Process context(core::PoolType{6});
    context.construct(&host_module_);
    for (int i = 0; i < 2000; ++i) service()->call7(1);
  });
  // Lands at an unknown point among the 2000 calls. call7 returns nothing to compare, so the test
  // asks only that the calls end and that the final answer is 0.
  core::raise_event(core::kProcessDeathEvent);
  caller.join();
  EXPECT_EQ(service()->call6(0, 0), 0);
}

// A device whose call7 stays inside the device until the test lets it go,
// and which counts itself while it exists.
class HeldDevice : public core::RecordingPlaybackDevice {
 public:
  // live and entered are kept by reference and belong to the factory, which must outlive the
  // device.
  HeldDevice(std::atomic<int>& live, std::promise<void>& entered, std::shared_future<void> leave)
      : live_(live), entered_(entered), leave_(std::move(leave)) {
    ++live_;
  }
  ~HeldDevice() override { --live_; }
  void call7(std::uint32_t word) override {
    // A promise takes its value once, so call7 can run only one time; a second call would throw
    // std::future_error.
    entered_.set_value();
    leave_.wait();
    RecordingPlaybackDevice::call7(word);
  }

 private:
  std::atomic<int>& live_;
  std::promise<void>& entered_;
  std::shared_future<void> leave_;
};

// Unlike the recording factory, keeps no reference to what it made: the
// service and its calls are the device's only owners.
class HandingOverFactory : public core::RefCounted<core::ISoundPlaybackFactory> {
 public:
  // detach() hands the new object's reference to the caller. get_future() works once per promise,
  // so this factory can make a single device.
  void createDevice(core::ISoundPlaybackDevice** device, const vesk::BasicString<char16_t>&) override {
    *device = core::make_object<HeldDevice>(live, entered, leave.get_future().share()).detach();
  }
  std::atomic<int> live{0};
  std::promise<void> entered, leave;
};

TEST_F(SoundPlayback, DeathDuringACallLeavesTheDeviceToThatCall) {
  auto factory = core::make_object<HandingOverFactory>();
  services_.removeClass(core::kSoundPlaybackFactoryClass);
  services_.addObject(core::kSoundPlaybackFactoryClass, factory.get());
  Aggregate<ISoundPlaybackService> aggregate;
  make<SoundPlaybackService>(aggregate);
  std::thread caller([&] {
    core::Process context(core::PoolType{6});
    context.construct(&host_module_);
    aggregate.service->call7(1);
  });
  // Waits until call7 is inside the device, so the event is sure to arrive in mid-call.
  factory->entered.get_future().wait();
  core::raise_event(core::kProcessDeathEvent);
  EXPECT_EQ(factory->live.load(), 1) << "the call in progress must still hold the device";
  factory->leave.set_value();
  // The call's reference is dropped on the caller's thread, so live can be relied on to read 0
  // only after the join.
  caller.join();
  EXPECT_EQ(factory->live.load(), 0) << "after death the call's reference was the last";
  EXPECT_EQ(aggregate.service->call6(0, 0), 0);
  aggregate.release();
}

TEST_F(SoundPlayback, ExistsOnlyInsideAnAggregate) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(atl::CreateInstance<SoundPlaybackService>(nullptr, ISoundPlaybackService::iid, &object),
            E_FAIL);
  EXPECT_EQ(object, nullptr);
  atl::CComPtr<core::IEventRecipient> recipient;
  EXPECT_EQ(playback_.outer.QueryInterface(core::IEventRecipient::iid, recipient.put()), S_OK);
  recipient.reset();
  // Both counts are taken with the service alive, so its release must lower each by exactly 1: the
  // event subscription and the module lock.
  const int subscribed = core::subscription_count(core::kProcessDeathEvent);
  const std::int32_t locks = atl::this_module().GetLockCount();
  playback_.release();
  EXPECT_EQ(core::subscription_count(core::kProcessDeathEvent), subscribed - 1);
  EXPECT_EQ(atl::this_module().GetLockCount(), locks - 1);
}

}  // namespace
