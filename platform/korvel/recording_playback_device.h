#pragma once
// An in-process sound playback device and its factory, for hosts and
// tests: the device records every call and answers fixed values; the
// factory records the names it made devices for and can be told to throw
// or to take its time. Thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/korvel/core_ref_counted.h"
#include "platform/korvel/core_sound_playback.h"
#include "platform/korvel/korvel_api.h"

namespace core {

class KORVEL_API RecordingPlaybackDevice : public RefCounted<ISoundPlaybackDevice> {
 public:
  struct Answers {
    PlaybackWords query3{};
    std::u16string query4;
    std::int32_t call6 = 0;
    std::uint32_t call8 = 0;
  };
  struct Call {
    std::string name;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::u16string text;
  };

  RecordingPlaybackDevice();
  explicit RecordingPlaybackDevice(Answers answers);

  PlaybackWords query3() override;
  vesk::BasicString<char16_t> query4() override;
  void setDevice(const vesk::BasicString<char16_t>& name) override;
  std::int32_t call6(std::uint32_t first, std::uint32_t second) override;
  void call7(std::uint32_t word) override;
  std::uint32_t call8(std::uint32_t first, std::uint32_t second) override;

  std::vector<Call> calls() const;

 private:
  void note(const char* name, std::uint32_t first = 0, std::uint32_t second = 0,
            std::u16string_view text = {});

  const Answers answers_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

class KORVEL_API RecordingPlaybackFactory : public RefCounted<ISoundPlaybackFactory> {
 public:
  void createDevice(ISoundPlaybackDevice** device,
                    const vesk::BasicString<char16_t>& name) override;

  void setAnswers(RecordingPlaybackDevice::Answers answers);
  // The next `count` creations throw std::runtime_error.
  void failNext(int count);
  // Each creation waits this long first, so that concurrent first callers
  // overlap it.
  void setCreationDelay(std::chrono::milliseconds delay);

  // The names of every creation attempt, failed ones included.
  std::vector<std::u16string> requestedNames() const;
  // The devices made, in order (the factory keeps a reference).
  std::vector<atl::CComPtr<RecordingPlaybackDevice>> devices() const;

 private:
  mutable std::mutex mutex_;
  RecordingPlaybackDevice::Answers answers_;
  int failures_left_ = 0;
  std::chrono::milliseconds delay_{0};
  std::vector<std::u16string> names_;
  std::vector<atl::CComPtr<RecordingPlaybackDevice>> devices_;
};

}  // namespace core
