/*
 * Each operation gets its device from getImplementation, which creates it on first use, and then
 * calls it with no lock held, so the device may be called from several threads at once. Creation
 * is guarded by create_once_ and the pointer itself by implementation_lock_, taken second when
 * both are needed. Process death empties the pointer but leaves created_ as it is, so a device
 * once created is not created again.
 */
#include "src/mirell/src/sound_playback_service.h"

#include <utility>

#include "platform/korvel/core_sound_playback.h"
#include "src/mirell/src/platform_objects.h"
#include "src/mirell/src/service_call_guard.h"

namespace mirell {

namespace {
const char16_t kSpeakersKey[] = u"App/Speakers";
}  // namespace

SoundPlaybackService::SoundPlaybackService() {
  subscribe(core::kProcessDeathEvent, "src/mirell/src/sound_playback_service.cc", __LINE__);
}

SoundPlaybackService::~SoundPlaybackService() {
  unsubscribe();  // first: a late event must not meet a half-destroyed object
}

atl::CComPtr<core::ISoundPlaybackDevice> SoundPlaybackService::getImplementation() {
  // The acquire pairs with the release store below: a thread that sees true also sees the finished
  // creation, and later calls skip create_once_.
  if (!created_.load(std::memory_order_acquire)) {
    std::lock_guard once(create_once_);
    // Checked again because another thread may have created the device during the wait; the mutex
    // already gives the ordering, so relaxed is enough.
    if (!created_.load(std::memory_order_relaxed)) {
      ensureImplementation();
      // Reached even when the platform gave no device, so that null answer is final. An exception
      // skips it, and the next call tries again.
      created_.store(true, std::memory_order_release);
    }
  }
  // Needed even after creation, because onEvent may be emptying the pointer while it is copied
  // here.
  std::lock_guard guard(implementation_lock_);
  return implementation_;
}

void SoundPlaybackService::ensureImplementation() {
  vesk::BasicString<char16_t> name;
  if (core::ISettingsStore* store = platform_settings()) {
    vesk::BasicString<char16_t> stored;
    // With nothing stored, `name` stays empty and is passed to the factory that way.
    if (store->getValue(vesk::BasicString<char16_t>(kSpeakersKey), stored)) name = stored;
  }
  auto factory =
      create_platform_object<core::ISoundPlaybackFactory>(core::kSoundPlaybackFactoryClass);
  if (!factory) return;
  atl::CComPtr<core::ISoundPlaybackDevice> device;
  factory->createDevice(reinterpret_cast<core::ISoundPlaybackDevice**>(device.put()), name);
  // Taken only after the factory has answered, so onEvent does not wait for a slow creation.
  std::lock_guard guard(implementation_lock_);
  implementation_ = std::move(device);
}

core::PlaybackWords SoundPlaybackService::query3() {
  return guarded_call("query3", core::PlaybackWords{}, [&] {
    auto device = getImplementation();
    return device ? device->query3() : core::PlaybackWords{};
  });
}

vesk::BasicString<char16_t> SoundPlaybackService::query4() {
  return guarded_call("query4", vesk::BasicString<char16_t>(), [&] {
    auto device = getImplementation();
    return device ? device->query4() : vesk::BasicString<char16_t>();
  });
}

void SoundPlaybackService::setDevice(const vesk::BasicString<char16_t>& name) {
  guarded_call("setDevice", [&] {
    // Stored before getImplementation, so a device created by this very call already reads the new
    // name. If storing throws, the device keeps its old selection.
    if (core::ISettingsStore* store = platform_settings()) {
      store->setValue(vesk::BasicString<char16_t>(kSpeakersKey), core::kSettingsValueType,
                      core::Value(name));
    }
    if (auto device = getImplementation()) device->setDevice(name);
  });
}

std::int32_t SoundPlaybackService::call6(std::uint32_t first, std::uint32_t second) {
  return guarded_call("call6", std::int32_t{0}, [&] {
    auto device = getImplementation();
    // Zero can be the device's own answer, a missing device or a caught exception; the caller
    // cannot tell them apart.
    return device ? device->call6(first, second) : std::int32_t{0};
  });
}

void SoundPlaybackService::call7(std::uint32_t word) {
  guarded_call("call7", [&] {
    if (auto device = getImplementation()) device->call7(word);
  });
}

std::uint32_t SoundPlaybackService::call8(std::uint32_t first, std::uint32_t second) {
  return guarded_call("call8", std::uint32_t{0}, [&] {
    auto device = getImplementation();
    return device ? device->call8(first, second) : std::uint32_t{0};
  });
}

void SoundPlaybackService::onEvent(core::EventId id, std::uintptr_t, std::uintptr_t) {
  if (id != core::kProcessDeathEvent) return;
  // Locals are destroyed in reverse order, so declaring this before the guard is what puts the
  // release after the unlock.
  atl::CComPtr<core::ISoundPlaybackDevice> released;  // released after the lock
  std::lock_guard guard(implementation_lock_);
  released = std::move(implementation_);
}

}  // namespace mirell
