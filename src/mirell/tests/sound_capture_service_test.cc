/*
 * Drives SoundCaptureService through its interface and checks what reaches the recording device,
 * the settings store and the listeners. A data object travels in two steps: fire() on the device
 * queues one executor task per listener entry, and runPending() on the executor makes the
 * deliveries, so tests can change the listener list in between. The device comes from the factory
 * on the first operation and is replaced by a reset, a rebuild or the first operation after
 * process death. Capturing follows the listener list: it starts with the first entry and stops
 * when a removal leaves none.
 */
#include "src/mirell/src/sound_capture_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/korvel/core_events.h"
#include "src/mirell/tests/sound_service_fixture.h"

namespace {

using namespace mirell_test;
using mirell::ISoundCaptureService;
using mirell::SoundCaptureService;

// Keeps one service, made in SetUp, for the whole test. Tests that need other conditions make
// further aggregates beside it; while unused, it adds no device to the factory's list.
class SoundCapture : public SoundServiceTest {
 protected:
  void SetUp() override {
    SoundServiceTest::SetUp();
    make<SoundCaptureService>(capture_);
  }
  ISoundCaptureService* service() { return capture_.service.get(); }
  // The device the factory made last, for whichever service asked, so with several aggregates it
  // must be read right after the intended one has made its device. The returned pointer holds a
  // reference, so a test can still examine a device the service has dropped.
  atl::CComPtr<core::RecordingCaptureDevice> device() { return capture_factory_->last(); }
  // Fires one new data object from the current device's thread.
  atl::CComPtr<TestData> fire(core::RecordingCaptureDevice* on = nullptr) {
    // Callers that compare with received() keep the returned pointer: listeners store bare
    // addresses, and the address of a freed object could be given to the next one.
    auto data = core::make_object<TestData>();
    if (on == nullptr) on = device().get();
    on->fire(data.get());
    return data;
  }

  Aggregate<ISoundCaptureService> capture_;
};

TEST_F(SoundCapture, NothingIsCreatedBeforeTheFirstOperation) {
  EXPECT_TRUE(capture_factory_->devices().empty());
  // Even this plain question is an operation that makes the device, so the list grows from 0 to 1
  // here and query7 finds it already there.
  EXPECT_FALSE(service()->isCapturing());
  ASSERT_EQ(capture_factory_->devices().size(), 1u);
  service()->query7();
  EXPECT_EQ(capture_factory_->devices().size(), 1u);
}

TEST_F(SoundCapture, DuplicateListenerGetsTwoDeliveriesAndOneRemoveDeletesBoth) {
  auto twice = core::make_object<RecordingListener>();
  auto once = core::make_object<RecordingListener>();
  service()->addListener(as_listener(twice));
  service()->addListener(as_listener(once));
  service()->addListener(as_listener(twice));
  EXPECT_TRUE(service()->isCapturing());
  EXPECT_EQ(device()->count("start"), 1) << "later listeners do not start it again";

  auto first = fire();
  EXPECT_EQ(executor_->pending(), 3u) << "one task per entry";
  EXPECT_EQ(twice->count(), 0u) << "deliveries wait for the executor";
  EXPECT_EQ(executor_->runPending(), 3u);
  EXPECT_EQ(twice->received(), (std::vector<IUnknown*>{first.get(), first.get()}));
  EXPECT_EQ(once->received(), std::vector<IUnknown*>{first.get()});

  // One removal takes out both entries of this listener and leaves once alone, so the next fire()
  // queues one task and twice stays at 2.
  service()->removeListener(twice.get());
  EXPECT_TRUE(service()->isCapturing()) << "another listener is left";
  EXPECT_EQ(device()->count("stop"), 0);
  auto second = fire();
  EXPECT_EQ(executor_->runPending(), 1u);
  EXPECT_EQ(twice->count(), 2u);
  EXPECT_EQ(once->received(), (std::vector<IUnknown*>{first.get(), second.get()}));
}

TEST_F(SoundCapture, QueuedDeliveriesAreSkippedAfterRemoval) {
  auto removed = core::make_object<RecordingListener>();
  auto kept = core::make_object<RecordingListener>();
  service()->addListener(as_listener(removed));
  service()->addListener(as_listener(kept));
  fire();
  fire();
  // Two fires to two listeners have queued 4 tasks by now. The removal takes none out of the
  // executor; whether to deliver is settled when a task runs, so all 4 run and only the 2 for kept
  // deliver.
  service()->removeListener(removed.get());
  EXPECT_EQ(executor_->runPending(), 4u);
  EXPECT_EQ(removed->count(), 0u);
  EXPECT_EQ(kept->count(), 2u);
}

TEST_F(SoundCapture, ProcessDeathStopsDropsListenersAndSkipsQueuedDeliveries) {
  auto listener = core::make_object<RecordingListener>();
  service()->addListener(as_listener(listener));
  auto before = device();
  fire();
  core::raise_event(core::kProcessDeathEvent);
  EXPECT_FALSE(before->capturing());
  // The task queued before the event still runs, as the 1 shows, but delivers nothing.
  EXPECT_EQ(executor_->runPending(), 1u);
  EXPECT_EQ(listener->count(), 0u);
  EXPECT_FALSE(before->fire(core::make_object<TestData>().get()))
      << "the released device no longer delivers";
  EXPECT_EQ(executor_->pending(), 0u);

  // The next operation makes a new device, idle: the listeners are gone.
  EXPECT_FALSE(service()->isCapturing());
  EXPECT_EQ(capture_factory_->devices().size(), 2u);
  core::raise_event(core::kProcessDeathEvent + 1);  // other events change nothing
  EXPECT_EQ(device().get(), capture_factory_->devices()[1].get());
}

TEST_F(SoundCapture, RemovingStopsOnlyWhenNoEntryIsLeft) {
  // stops is the number of stop calls the device has seen after one removal. What counts is
  // whether the list is empty afterwards, not whether something was removed: removing a stranger
  // gives 1 stop with an empty list and 0 with a list of two.
  struct Case {
    const char* name;
    int registered;      // listeners added before the removal (distinct)
    bool remove_member;  // remove the first of them, else a stranger
    int stops;
    bool capturing_after;
  };
  const Case cases[] = {
      {"empty list, stranger", 0, false, 1, false},
      {"two listeners, stranger", 2, false, 0, true},
      {"two listeners, one of them", 2, true, 0, true},
      {"only listener", 1, true, 1, false},
  };
  for (const Case& c : cases) {
    Aggregate<ISoundCaptureService> aggregate;
    make<SoundCaptureService>(aggregate);
    std::vector<atl::CComPtr<RecordingListener>> listeners;
    for (int i = 0; i < c.registered; ++i) {
      listeners.push_back(core::make_object<RecordingListener>());
      aggregate.service->addListener(as_listener(listeners.back()));
    }
    auto stranger = core::make_object<RecordingListener>();
    aggregate.service->removeListener(c.remove_member ? listeners[0].get() : stranger.get());
    // Read only now: in the row with no listeners the removal is the first operation, so the
    // device does not exist before it.
    auto d = device();
    EXPECT_EQ(d->count("stop"), c.stops) << c.name;
    EXPECT_EQ(aggregate.service->isCapturing(), c.capturing_after) << c.name;
    d->fire(core::make_object<TestData>().get());
    executor_->runPending();
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      const bool removed = c.remove_member && i == 0;
      // A listener gets the object only if it is still listed and the device still captures. With
      // two listeners and one removed, index 0 expects 0 and index 1 expects 1; the only listener,
      // once removed, expects 0.
      EXPECT_EQ(listeners[i]->count(), removed || !c.capturing_after ? 0u : 1u) << c.name;
    }
    EXPECT_EQ(stranger->count(), 0u) << c.name;
    aggregate.release();
  }
}

TEST_F(SoundCapture, ResetDeviceRestartsOnlyWhileCapturing) {
  settings_->setValue(String(u"App/Microphone"), core::kSettingsValueType,
                      core::Value(String(u"USB microphone")));
  for (const bool capturing : {true, false}) {
    SCOPED_TRACE(capturing ? "capturing" : "idle");
    Aggregate<ISoundCaptureService> aggregate;
    make<SoundCaptureService>(aggregate);
    auto listener = core::make_object<RecordingListener>();
    aggregate.service->addListener(as_listener(listener));
    // Removing the only listener gives a device that was started and then stopped, rather than one
    // that was not started at all.
    if (!capturing) aggregate.service->removeListener(listener.get());
    auto old = device();

    aggregate.service->resetDevice();
    auto fresh = device();
    ASSERT_NE(fresh.get(), old.get());
    EXPECT_EQ(fresh->capturing(), capturing);
    EXPECT_EQ(fresh->count("start"), capturing ? 1 : 0);
    EXPECT_EQ(fresh->selectedDevices(), std::vector<std::u16string>{u"USB microphone"});
    EXPECT_FALSE(old->capturing()) << "the replaced device was stopped";
    EXPECT_FALSE(old->fire(core::make_object<TestData>().get()));
    if (capturing) {
      // The listener was not added again, so its entry has outlived the device it was added under.
      EXPECT_TRUE(fresh->fire(core::make_object<TestData>().get()));
      EXPECT_EQ(executor_->runPending(), 1u);
      EXPECT_EQ(listener->count(), 1u);
    }
    aggregate.release();
  }
}

TEST_F(SoundCapture, RebuildDevicePassesItsValuesAndKeepsCaptureRunning) {
  auto listener = core::make_object<RecordingListener>();
  service()->addListener(as_listener(listener));
  auto old = device();
  std::vector<atl::CComPtr<IUnknown>> objects{atl::CComPtr<IUnknown>(core::make_object<TestData>().get()),
                                              atl::CComPtr<IUnknown>(core::make_object<TestData>().get())};
  IUnknown* first_object = objects[0].get();
  // The extra count keeps first_object alive past objects.clear(), and Release() then returns what
  // is left: 0 means that neither the service nor the factory still holds it. The object is gone
  // after that call.
  first_object->AddRef();
  service()->rebuildDevice(objects, 48000, -3);
  objects.clear();
  EXPECT_EQ(first_object->Release(), 0u) << "the service let go of the list";
  ASSERT_EQ(capture_factory_->builds().size(), 1u);
  EXPECT_EQ(capture_factory_->builds()[0].objects, 2u);
  EXPECT_EQ(capture_factory_->builds()[0].first, 48000);
  EXPECT_EQ(capture_factory_->builds()[0].second, -3);
  EXPECT_NE(device().get(), old.get());
  EXPECT_TRUE(device()->capturing());
  EXPECT_FALSE(old->capturing());
}

TEST_F(SoundCapture, SetDeviceSelectsAndRemembersTheMicrophone) {
  service()->setDevice(String(u"Headset"));
  // One entry, though the same call also makes the device: a selection at creation on top of the
  // explicit one would show the name twice.
  EXPECT_EQ(device()->selectedDevices(), std::vector<std::u16string>{u"Headset"});
  EXPECT_EQ(settings_->text(u"App/Microphone"), std::u16string(u"Headset"));
  EXPECT_EQ(settings_->typeOf(u"App/Microphone"), core::kSettingsValueType);

  // A second service's first device starts with the remembered choice.
  Aggregate<ISoundCaptureService> other;
  make<SoundCaptureService>(other);
  other.service->isCapturing();
  EXPECT_EQ(device()->selectedDevices(), std::vector<std::u16string>{u"Headset"});
  other.release();
}

TEST_F(SoundCapture, QueriesPassTheDevicesAnswersThrough) {
  capture_factory_->setAnswers({core::Value(String(u"format")), core::Value(String(u"48 kHz stereo")), -7});
  EXPECT_EQ(service()->query4(), core::Value(String(u"format")));
  EXPECT_EQ(service()->query5(), core::Value(String(u"48 kHz stereo")));
  EXPECT_EQ(service()->query7(), -7);
}

TEST_F(SoundCapture, ReleasingTheServiceStopsItsDevice) {
  service()->addListener(as_listener(core::make_object<RecordingListener>()));
  auto d = device();
  ASSERT_TRUE(d->capturing());
  // The count is compared before and after, so subscribers other than this service don't matter.
  const int subscribed = core::subscription_count(core::kProcessDeathEvent);
  capture_.release();
  EXPECT_FALSE(d->capturing());
  EXPECT_FALSE(d->fire(core::make_object<TestData>().get()));
  EXPECT_EQ(core::subscription_count(core::kProcessDeathEvent), subscribed - 1);
  core::raise_event(core::kProcessDeathEvent);  // reaches nothing of the service
}

TEST_F(SoundCapture, MissingPlatformPiecesLeaveTheServiceInert) {
  // Takes away the factory, then its devices, then the executor, each with a new service. Without
  // a factory the calls still return, and the two that answer give false and 0.
  services_.removeClass(core::kSoundCaptureFactoryClass);
  Aggregate<ISoundCaptureService> no_factory;
  make<SoundCaptureService>(no_factory);
  auto listener = core::make_object<RecordingListener>();
  no_factory.service->addListener(as_listener(listener));
  EXPECT_FALSE(no_factory.service->isCapturing());
  EXPECT_EQ(no_factory.service->query7(), 0);
  no_factory.service->resetDevice();
  no_factory.service->removeListener(listener.get());
  no_factory.release();

  services_.addObject(core::kSoundCaptureFactoryClass, capture_factory_.get());
  capture_factory_->setMakesDevices(false);
  Aggregate<ISoundCaptureService> no_device;
  make<SoundCaptureService>(no_device);
  no_device.service->setDevice(String(u"Headset"));
  EXPECT_EQ(settings_->text(u"App/Microphone"), std::u16string(u"Headset"));
  EXPECT_FALSE(no_device.service->isCapturing());
  no_device.release();
  capture_factory_->setMakesDevices(true);

  services_.removeClass(core::kTaskExecutorClass);
  Aggregate<ISoundCaptureService> no_executor;
  make<SoundCaptureService>(no_executor);
  no_executor.service->addListener(as_listener(listener));
  // The data still gets from the device to the service, hence true. executor_ lives on in the
  // fixture, only not in the service table, so its empty queue shows that no task was posted.
  EXPECT_TRUE(device()->fire(core::make_object<TestData>().get()));
  EXPECT_EQ(executor_->pending(), 0u);
  EXPECT_EQ(listener->count(), 0u) << "no executor, no delivery";
  no_executor.release();
}

TEST_F(SoundCapture, ListenersChangeWhileTheDeviceDelivers) {
  auto steady = core::make_object<RecordingListener>();
  // Stays listed for the whole loop, so none of the 200 removals leaves the list empty; that is
  // why the device must show no stop at the end.
  service()->addListener(as_listener(steady));
  auto d = device();
  std::atomic<bool> done{false};
  std::thread firing([&] {
    while (!done.load()) d->fire(core::make_object<TestData>().get());
  });
  std::thread draining([&] {
    while (!done.load()) executor_->runPending();
  });
  for (int i = 0; i < 200; ++i) {
    auto passing = core::make_object<RecordingListener>();
    service()->addListener(as_listener(passing));
    service()->removeListener(passing.get());
  }
  // Both loops end only on this flag, so it is set before the joins. The threads use d, done and
  // the fixture by reference and must be finished before those go away.
  done = true;
  firing.join();
  draining.join();
  // The firing thread may have queued tasks after the draining one last looked, so the rest is run
  // here.
  executor_->runPending();
  EXPECT_TRUE(service()->isCapturing());
  EXPECT_EQ(d->count("stop"), 0);
}

TEST_F(SoundCapture, ExistsOnlyInsideAnAggregate) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(atl::CreateInstance<SoundCaptureService>(nullptr, ISoundCaptureService::iid, &object),
            E_FAIL);
  EXPECT_EQ(object, nullptr);
  const std::int32_t locks = atl::this_module().GetLockCount();
  atl::CComPtr<core::IEventRecipient> recipient;
  EXPECT_EQ(capture_.outer.QueryInterface(core::IEventRecipient::iid, recipient.put()), S_OK);
  atl::CComPtr<IUnknown> identity;
  EXPECT_EQ(service()->QueryInterface(IUnknown::iid, identity.put()), S_OK);
  // An aggregated object shares the identity of its outer: asking the service for IUnknown gives
  // the outer's, not the inner one.
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&capture_.outer));
  void* none = nullptr;
  EXPECT_EQ(capture_.outer.inner->QueryInterface(mirell::ISoundPlaybackService::iid, &none),
            E_NOINTERFACE);
  // References still held here could keep the object, and with it the module lock, alive past
  // release().
  recipient.reset();
  identity.reset();
  capture_.release();
  EXPECT_EQ(atl::this_module().GetLockCount(), locks - 1);
}

}  // namespace
