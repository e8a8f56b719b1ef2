#pragma once
// The platform as the sound services meet it: a process context on the
// test thread, a table of platform services with a manually drained
// executor, recording device factories and an in-memory settings store,
// and aggregates made the way the platform makes them.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/atl_com_object.h"
#include "platform/com/tests/outer_unknown.h"
#include "platform/korvel/core_platform_services.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/manual_task_executor.h"
#include "platform/korvel/memory_settings_store.h"
#include "platform/korvel/recording_capture_device.h"
#include "platform/korvel/recording_playback_device.h"
#include "src/mirell/src/sound_service_interfaces.h"

namespace mirell_test {

using String = vesk::BasicString<char16_t>;

// A captured-data object: only its identity matters.
class TestData : public core::RefCounted<IUnknown> {};

class RecordingListener : public core::RefCounted<mirell::ISoundDataListener> {
 public:
  void onData(atl::CComPtr<IUnknown> data) override {
    std::lock_guard lock(mutex_);
    received_.push_back(data.get());
  }
  std::vector<IUnknown*> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::size_t count() const { return received().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<IUnknown*> received_;
};

inline atl::CComPtr<mirell::ISoundDataListener> as_listener(
    const atl::CComPtr<RecordingListener>& listener) {
  return atl::CComPtr<mirell::ISoundDataListener>(listener.get());
}

// One aggregate with the service inside, and the service's interface.
template <class I>
struct Aggregate {
  com_test::outer_unknown_t outer;
  atl::CComPtr<I> service;

  void release() {
    service.reset();
    outer.inner.reset();
  }
};

class SoundServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.construct(&host_module_);
    services_.addObject(core::kTaskExecutorClass, executor_.get());
    services_.addObject(core::kSoundCaptureFactoryClass, capture_factory_.get());
    services_.addObject(core::kSoundPlaybackFactoryClass, playback_factory_.get());
    services_.addService(core::kSettingsStoreService,
                         static_cast<core::ISettingsStore*>(settings_.get()));
  }

  template <class Service, class I>
  void make(Aggregate<I>& aggregate) {
    ASSERT_EQ(atl::CreateInstance<Service>(&aggregate.outer, IUnknown::iid,
                                           reinterpret_cast<void**>(aggregate.outer.inner.put())),
              S_OK);
    ASSERT_EQ(aggregate.outer.QueryInterface(I::iid, aggregate.service.put()), S_OK);
  }

  ModuleDescriptor host_module_{nullptr, "platform", "1.0.0.0", nullptr, nullptr};
  core::PlatformServices services_;
  core::ScopedPlatformServices installed_{services_};
  core::Process host_{core::PoolType{1}};
  atl::CComPtr<core::ManualTaskExecutor> executor_ = core::make_object<core::ManualTaskExecutor>();
  atl::CComPtr<core::RecordingCaptureFactory> capture_factory_ =
      core::make_object<core::RecordingCaptureFactory>();
  atl::CComPtr<core::RecordingPlaybackFactory> playback_factory_ =
      core::make_object<core::RecordingPlaybackFactory>();
  atl::CComPtr<core::MemorySettingsStore> settings_ = core::make_object<core::MemorySettingsStore>();
};

}  // namespace mirell_test
