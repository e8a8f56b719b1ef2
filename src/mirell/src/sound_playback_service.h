#pragma once
// The sound playback service: fronts the platform's playback device,
// created at most once, on the first operation, for the speakers
// remembered under "App/Speakers"; lets go of it at process death, after
// which the operations answer their defaults.
//
// Exists only inside an aggregate. No lock around the operations: each
// takes its own reference to the device under `implementation_lock_`
// (held for that only), so process death never releases the device under
// a running call.

#include <atomic>
#include <mutex>

#include "platform/com/atl_com_object.h"
#include "platform/korvel/core_events.h"
#include "src/mirell/src/sound_service_interfaces.h"

namespace mirell {

class SoundPlaybackService : public atl::CComObjectRoot,
                             public core::EventRecipientImplBase,
                             public ISoundPlaybackService {
 public:
  using interfaces = atl::interface_list<ISoundPlaybackService, core::IEventRecipient>;
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kRequired;

  SoundPlaybackService();
  ~SoundPlaybackService();

  core::PlaybackWords query3() override;
  vesk::BasicString<char16_t> query4() override;
  void setDevice(const vesk::BasicString<char16_t>& name) override;
  std::int32_t call6(std::uint32_t first, std::uint32_t second) override;
  void call7(std::uint32_t word) override;
  std::uint32_t call8(std::uint32_t first, std::uint32_t second) override;

  void onEvent(core::EventId id, std::uintptr_t first, std::uintptr_t second) override;

 private:
  // Creates the device once (concurrent first callers wait); a throwing
  // creation leaves it to the next call. Null after death or when the
  // platform made none.
  atl::CComPtr<core::ISoundPlaybackDevice> getImplementation();
  void ensureImplementation();

  atl::CComPtr<core::ISoundPlaybackDevice> implementation_;
  std::atomic<bool> created_{false};
  std::mutex create_once_;
  std::mutex implementation_lock_;
};

}  // namespace mirell
