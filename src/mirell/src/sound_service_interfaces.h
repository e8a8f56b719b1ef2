#pragma once
// What the sound services offer the platform's clients: the capture and
// playback service interfaces, the client's listener, and the classes'
// identifiers. The queries pass the device's answers through unchanged
// (their meaning is the device's); without a device they answer the
// defaults of their types. No operation throws.

#include <cstdint>
#include <vector>

#include "platform/com/atl_com_ptr.h"
#include "platform/com/com_unknown.h"
#include "platform/korvel/core_sound_playback.h"
#include "platform/korvel/core_value.h"
#include "vesk/string/basic_string.h"

namespace mirell {

inline constexpr CLSID kSoundCaptureServiceClsid =
    com::guid("{721BFCF1-C9AE-488E-96E8-40E5E55A4949}");
inline constexpr CLSID kSoundPlaybackServiceClsid =
    com::guid("{E22512B2-521D-4430-9BF8-F31C29195398}");

// Implemented by the client. Called on the platform executor's threads,
// one call per captured-data object; `data` is the caller's own reference.
class ISoundDataListener : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{5B1E0C3A-6A41-4D7E-9C2B-0E4F1A7D3C10}");
  virtual void onData(atl::CComPtr<IUnknown> data) = 0;

 protected:
  ~ISoundDataListener() = default;
};

class ISoundCaptureService : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{12610085-EB1B-47CC-B9DF-5C9CEFD7740F}");

  virtual bool isCapturing() = 0;
  virtual core::Value query4() = 0;
  virtual core::Value query5() = 0;
  // Selects the microphone and remembers it in the platform's settings.
  virtual void setDevice(const vesk::BasicString<char16_t>& name) = 0;
  virtual std::int32_t query7() = 0;
  // The first listener starts capture; a listener may be added twice and
  // then receives every data object twice. A null listener is ignored.
  virtual void addListener(atl::CComPtr<ISoundDataListener> listener) = 0;
  // Removes every registration of `listener`; capture stops when none is
  // left (also when there was none).
  virtual void removeListener(ISoundDataListener* listener) = 0;
  // A new device with the remembered microphone replaces the current one;
  // capture goes on when it was running.
  virtual void resetDevice() = 0;
  // The same, with a device built from these objects and numbers.
  virtual void rebuildDevice(std::vector<atl::CComPtr<IUnknown>> objects, std::int32_t first,
                             std::int32_t second) = 0;

 protected:
  ~ISoundCaptureService() = default;
};

class ISoundPlaybackService : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{9AA09059-6443-47AE-96D6-C5E0E89E8F08}");

  virtual core::PlaybackWords query3() = 0;
  virtual vesk::BasicString<char16_t> query4() = 0;
  // Remembers the speakers in the platform's settings and selects them.
  virtual void setDevice(const vesk::BasicString<char16_t>& name) = 0;
  virtual std::int32_t call6(std::uint32_t first, std::uint32_t second) = 0;
  virtual void call7(std::uint32_t word) = 0;
  virtual std::uint32_t call8(std::uint32_t first, std::uint32_t second) = 0;

 protected:
  ~ISoundPlaybackService() = default;
};

}  // namespace mirell
