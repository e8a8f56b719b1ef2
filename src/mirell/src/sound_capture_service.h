#pragma once
// The sound capture service: fronts the platform's capture device, which
// it creates on first need with the microphone remembered under
// "App/Microphone", runs capture while listeners are registered, and
// hands every captured-data object to every listener as its own task on
// the platform's executor. Process death stops and drops everything.
//
// Exists only inside an aggregate. `lock_` serialises the operations and
// the death handling; the device's thread reads the listener list only
// under `listeners_lock_`, held just for a copy. A device is always
// stopped before it is released, so no callback outlives its service.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/atl_com_object.h"
#include "platform/korvel/core_events.h"
#include "platform/korvel/core_sound_capture.h"
#include "platform/korvel/core_task_executor.h"
#include "src/mirell/src/sound_service_interfaces.h"

namespace mirell {

class SoundCaptureService : public atl::CComObjectRoot,
                            public core::EventRecipientImplBase,
                            public ISoundCaptureService {
 public:
  using interfaces = atl::interface_list<ISoundCaptureService, core::IEventRecipient>;
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kRequired;

  // Takes the executor from the current process (none without one) and
  // subscribes to process death.
  SoundCaptureService();
  ~SoundCaptureService();

  bool isCapturing() override;
  core::Value query4() override;
  core::Value query5() override;
  void setDevice(const vesk::BasicString<char16_t>& name) override;
  std::int32_t query7() override;
  void addListener(atl::CComPtr<ISoundDataListener> listener) override;
  void removeListener(ISoundDataListener* listener) override;
  void resetDevice() override;
  void rebuildDevice(std::vector<atl::CComPtr<IUnknown>> objects, std::int32_t first,
                     std::int32_t second) override;

  void onEvent(core::EventId id, std::uintptr_t first, std::uintptr_t second) override;

 private:
  struct Token {};
  struct Entry {
    std::shared_ptr<Token> token;  // dies with the entry: queued deliveries are skipped
    atl::CComPtr<ISoundDataListener> listener;
  };
  using Entries = std::vector<Entry>;

  // Under lock_.
  core::ISoundCaptureDevice* device();
  void ensureImplementation();
  void installImplementation(atl::CComPtr<core::ISoundCaptureDevice> device);
  // Empties the list; the entries come back to be released outside lock_.
  Entries takeListeners();

  // On the device's thread.
  void dispatchData(atl::CComPtr<IUnknown> data);

  std::mutex lock_;
  Entries listeners_;
  atl::CComPtr<core::ISoundCaptureDevice> implementation_;
  atl::CComPtr<core::ITaskExecutor> executor_;
  std::mutex listeners_lock_;
};

}  // namespace mirell
