#pragma once
// The platform's sound capture device and the factory that makes it
// (created through the process object with kSoundCaptureFactoryClass).
// What the queries answer is the device's own business; components pass
// the answers on unchanged.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/atl_com_ptr.h"
#include "platform/com/com_unknown.h"
#include "platform/korvel/core_value.h"
#include "vesk/string/basic_string.h"

namespace core {

inline constexpr CLSID kSoundCaptureFactoryClass =
    com::guid("{C3E32E47-BCD0-40D0-A231-CA5ED1FCA0CC}");

// Receives one owned reference to a captured-data object, on the device's
// own thread.
using SoundDataCallback = std::function<void(atl::CComPtr<IUnknown> data)>;

class ISoundCaptureDevice : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{5B1E0C3A-6A41-4D7E-9C2B-0E4F1A7D3C01}");

  virtual bool isCapturing() = 0;
  virtual Value query4() = 0;
  virtual Value query5() = 0;
  virtual void setDevice(const vesk::BasicString<char16_t>& name) = 0;
  virtual std::int32_t query7() = 0;
  virtual void start() = 0;
  // Once stop() has returned, the data callback is not running and will
  // not be called again until the next start().
  virtual void stop() = 0;
  virtual void setDataCallback(SoundDataCallback callback) = 0;

 protected:
  ~ISoundCaptureDevice() = default;
};

class ISoundCaptureFactory : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{AFEA3F6F-A32B-4814-BFCA-680878CAAD6B}");

  // A new device (owned) in *device, or null.
  virtual void createDevice(ISoundCaptureDevice** device) = 0;
  // A device built from the given objects and numbers, or null.
  virtual void buildDevice(ISoundCaptureDevice** device,
                           const std::vector<atl::CComPtr<IUnknown>>& objects, std::int32_t first,
                           std::int32_t second) = 0;

 protected:
  ~ISoundCaptureFactory() = default;
};

}  // namespace core
