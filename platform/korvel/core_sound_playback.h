#pragma once
// The platform's sound playback device and the factory that makes it for
// a device name (created through the process object with
// kSoundPlaybackFactoryClass). Components pass the device's answers on
// unchanged.

#include <cstdint>

#include "platform/com/com_unknown.h"
#include "vesk/string/basic_string.h"

namespace core {

inline constexpr CLSID kSoundPlaybackFactoryClass =
    com::guid("{3C88D1BD-0525-4A1C-9B0C-A32872FAC246}");

struct PlaybackWords {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t third = 0;
  friend bool operator==(const PlaybackWords&, const PlaybackWords&) = default;
};
static_assert(sizeof(PlaybackWords) == 12);

class ISoundPlaybackDevice : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{5B1E0C3A-6A41-4D7E-9C2B-0E4F1A7D3C02}");

  virtual PlaybackWords query3() = 0;
  virtual vesk::BasicString<char16_t> query4() = 0;
  virtual void setDevice(const vesk::BasicString<char16_t>& name) = 0;
  virtual std::int32_t call6(std::uint32_t first, std::uint32_t second) = 0;
  virtual void call7(std::uint32_t word) = 0;
  virtual std::uint32_t call8(std::uint32_t first, std::uint32_t second) = 0;

 protected:
  ~ISoundPlaybackDevice() = default;
};

class ISoundPlaybackFactory : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{2F025ED9-4A9A-4CFC-A857-6F5BE287A5A7}");

  // A new device (owned) for the named output in *device, or null. May
  // throw.
  virtual void createDevice(ISoundPlaybackDevice** device,
                            const vesk::BasicString<char16_t>& name) = 0;

 protected:
  ~ISoundPlaybackFactory() = default;
};

}  // namespace core
