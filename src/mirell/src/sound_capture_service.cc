/*
 * Operations run inside guarded_call, take lock_ and reach the device through device(), which
 * creates it when it is missing. New devices, whether first, reset or rebuilt, go in through
 * installImplementation, which hooks up the callback and carries the running state over. Captured
 * data flows the other way: the device calls dispatchData, which copies the listener list and
 * posts one task per entry to the executor. Where both locks are needed, lock_ is taken first;
 * dispatchData takes only listeners_lock_, so a long operation does not hold up the device's
 * thread.
 */
#include "src/mirell/src/sound_capture_service.h"

#include <iterator>
#include <utility>

#include "src/mirell/src/platform_objects.h"
#include "src/mirell/src/service_call_guard.h"

namespace mirell {

namespace {

const char16_t kMicrophoneKey[] = u"App/Microphone";

// A device may outlive its service (and this library): once stopped it
// also gives up the callback, which points into both.
void stop_and_release(atl::CComPtr<core::ISoundCaptureDevice>& device) {
  // Moving the reference out first leaves the member empty even if stop() throws.
  atl::CComPtr<core::ISoundCaptureDevice> old = std::move(device);
  if (!old) return;
  old->stop();
  old->setDataCallback(nullptr);
}

}  // namespace

SoundCaptureService::SoundCaptureService()
    : executor_(create_platform_object<core::ITaskExecutor>(core::kTaskExecutorClass)) {
  // Subscribing in the body means the locks and the executor are already constructed when an event
  // can arrive.
  subscribe(core::kProcessDeathEvent, "src/mirell/src/sound_capture_service.cc", __LINE__);
}

SoundCaptureService::~SoundCaptureService() {
  // First: an event delivered now would find the members half gone.
  unsubscribe();
  // Declared outside the block so that the clients' references go after lock_ is free.
  Entries listeners;
  {
    std::lock_guard lock(lock_);
    stop_and_release(implementation_);
    listeners = takeListeners();
  }
  // dispatchData reads executor_ without a lock, so the executor may go only after the device has
  // been stopped and its callback cleared.
  executor_.reset();
}

// The pointer is borrowed and good only while the caller holds lock_, since a reset or process
// death replaces or drops the device. After a failed creation the next call tries again.
core::ISoundCaptureDevice* SoundCaptureService::device() {
  if (!implementation_) ensureImplementation();
  return implementation_.get();
}

// Also called with a device in place, to replace it. The early returns come before the install, so
// a failed creation leaves the current device running.
void SoundCaptureService::ensureImplementation() {
  auto factory = create_platform_object<core::ISoundCaptureFactory>(core::kSoundCaptureFactoryClass);
  if (!factory) return;
  atl::CComPtr<core::ISoundCaptureDevice> created;
  factory->createDevice(reinterpret_cast<core::ISoundCaptureDevice**>(created.put()));
  if (!created) return;
  vesk::BasicString<char16_t> name;
  if (core::ISettingsStore* store = platform_settings()) {
    if (store->getValue(vesk::BasicString<char16_t>(kMicrophoneKey), name)) {
      // Selected before the install, which may start capture at once. With no stored name the
      // device's own selection stands.
      created->setDevice(name);
    }
  }
  installImplementation(std::move(created));
}

void SoundCaptureService::installImplementation(atl::CComPtr<core::ISoundCaptureDevice> device) {
  // Must be read before the stop below, which would make the answer false. With no previous device
  // it is false, so a first device stays idle until addListener starts it.
  const bool was_capturing = implementation_ && implementation_->isCapturing();
  // Stopped before it goes, so it cannot call back into this service later.
  stop_and_release(implementation_);
  implementation_ = std::move(device);
  // Set before start(), so the first data object already has a receiver. The lambda holds a bare
  // `this`, which is why stop_and_release clears the callback.
  implementation_->setDataCallback(
      [this](atl::CComPtr<IUnknown> data) { dispatchData(std::move(data)); });
  if (was_capturing) implementation_->start();
}

// Resetting the tokens cancels queued deliveries at once, though the entries live on in the
// caller. They are handed back because releasing a listener can run client code, and a call from
// there into the service would lock lock_ twice on one thread.
SoundCaptureService::Entries SoundCaptureService::takeListeners() {
  Entries taken;
  {
    std::lock_guard guard(listeners_lock_);
    taken.swap(listeners_);
  }
  for (Entry& e : taken) e.token.reset();
  return taken;
}

bool SoundCaptureService::isCapturing() {
  // The lock sits inside the body, so an exception has released it before guarded_call reports.
  return guarded_call("isCapturing", false, [&] {
    std::lock_guard lock(lock_);
    core::ISoundCaptureDevice* d = device();
    return d != nullptr && d->isCapturing();
  });
}

core::Value SoundCaptureService::query4() {
  return guarded_call("query4", core::Value(), [&] {
    std::lock_guard lock(lock_);
    core::ISoundCaptureDevice* d = device();
    return d != nullptr ? d->query4() : core::Value();
  });
}

core::Value SoundCaptureService::query5() {
  return guarded_call("query5", core::Value(), [&] {
    std::lock_guard lock(lock_);
    core::ISoundCaptureDevice* d = device();
    return d != nullptr ? d->query5() : core::Value();
  });
}

void SoundCaptureService::setDevice(const vesk::BasicString<char16_t>& name) {
  guarded_call("setDevice", [&] {
    std::lock_guard lock(lock_);
    // If this throws, the name is not stored. If there is no device, it is still stored and the
    // next creation picks it up.
    if (core::ISoundCaptureDevice* d = device()) d->setDevice(name);
    if (core::ISettingsStore* store = platform_settings()) {
      store->setValue(vesk::BasicString<char16_t>(kMicrophoneKey), core::kSettingsValueType,
                      core::Value(name));
    }
  });
}

std::int32_t SoundCaptureService::query7() {
  return guarded_call("query7", std::int32_t{0}, [&] {
    std::lock_guard lock(lock_);
    core::ISoundCaptureDevice* d = device();
    return d != nullptr ? d->query7() : std::int32_t{0};
  });
}

void SoundCaptureService::addListener(atl::CComPtr<ISoundDataListener> listener) {
  if (!listener) return;
  guarded_call("addListener", [&] {
    std::lock_guard lock(lock_);
    core::ISoundCaptureDevice* d = device();
    std::size_t count;
    {
      std::lock_guard guard(listeners_lock_);
      listeners_.push_back({std::make_shared<Token>(), listener});
      count = listeners_.size();
    }
    // Only the step from zero to one starts capture: a second registration makes count 2 and
    // leaves the running device alone.
    if (count == 1 && d != nullptr) d->start();
  });
  // The caller's reference goes here, outside the lock.
}

void SoundCaptureService::removeListener(ISoundDataListener* listener) {
  Entries removed;  // released after the lock
  guarded_call("removeListener", [&] {
    std::lock_guard lock(lock_);
    core::ISoundCaptureDevice* d = device();
    bool left;
    {
      std::lock_guard guard(listeners_lock_);
      auto keep = listeners_.begin();
      // Compacts in place: removing A from [A, B, A] moves both A entries to `removed`, shifts B
      // to the front and erases the two slots behind it.
      for (Entry& e : listeners_) {
        if (e.listener.get() == listener) {
          removed.push_back(std::move(e));
        } else {
          *keep++ = std::move(e);
        }
      }
      listeners_.erase(keep, listeners_.end());
      left = !listeners_.empty();
    }
    // Queued tasks now find their token expired; one already past that check finishes on its own
    // reference to the listener.
    for (Entry& e : removed) e.token.reset();
    if (!left) {
      if (d != nullptr) d->stop();
      Entries rest = takeListeners();
      std::move(rest.begin(), rest.end(), std::back_inserter(removed));
    }
  });
}

void SoundCaptureService::resetDevice() {
  guarded_call("resetDevice", [&] {
    std::lock_guard lock(lock_);
    // Called directly because device() does nothing when a device exists.
    ensureImplementation();
  });
}

void SoundCaptureService::rebuildDevice(std::vector<atl::CComPtr<IUnknown>> objects,
                                        std::int32_t first, std::int32_t second) {
  guarded_call("rebuildDevice", [&] {
    std::lock_guard lock(lock_);
    auto factory =
        create_platform_object<core::ISoundCaptureFactory>(core::kSoundCaptureFactoryClass);
    if (!factory) return;
    atl::CComPtr<core::ISoundCaptureDevice> built;
    factory->buildDevice(reinterpret_cast<core::ISoundCaptureDevice**>(built.put()), objects, first,
                         second);
    // Without a built device the current one stays. The stored microphone is not read on this
    // path.
    if (built) installImplementation(std::move(built));
  });
  // `objects` is released on return, outside the lock.
}

void SoundCaptureService::onEvent(core::EventId id, std::uintptr_t, std::uintptr_t) {
  if (id != core::kProcessDeathEvent) return;
  Entries dropped;
  guarded_call("onEvent", [&] {
    std::lock_guard lock(lock_);
    stop_and_release(implementation_);
    dropped = takeListeners();
  });
}

void SoundCaptureService::dispatchData(atl::CComPtr<IUnknown> data) {
  guarded_call("dispatchData", [&] {
    std::vector<std::pair<std::weak_ptr<Token>, atl::CComPtr<ISoundDataListener>>> targets;
    {
      std::lock_guard guard(listeners_lock_);
      targets.reserve(listeners_.size());
      // The token is copied as a weak pointer, so the list entry stays its sole owner and
      // resetting it there cancels the task.
      for (const Entry& e : listeners_) targets.emplace_back(e.token, e.listener);
    }
    if (!executor_) return;  // nowhere to run deliveries: the data is dropped
    for (auto& [token, listener] : targets) {
      // The task captures its own references and not `this`, so it may run after the service is
      // gone. A list [A, A, B] posts three tasks sharing one data object.
      executor_->post([token = std::move(token), listener = std::move(listener), data] {
        if (token.expired()) return;
        listener->onData(data);
      });
    }
  });
}

}  // namespace mirell
