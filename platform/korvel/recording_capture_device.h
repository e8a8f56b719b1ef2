#pragma once
// An in-process sound capture device and its factory, for hosts and tests.
// The device records every call made on it and delivers data objects from
// a thread of its own, as a real device does: fire() hands one object to
// that thread, which passes it to the data callback while capturing.
// Thread-safe.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/korvel/core_ref_counted.h"
#include "platform/korvel/core_sound_capture.h"
#include "platform/korvel/korvel_api.h"

namespace core {

class KORVEL_API RecordingCaptureDevice : public RefCounted<ISoundCaptureDevice> {
 public:
  // What the queries answer.
  struct Answers {
    Value query4;
    Value query5;
    std::int32_t query7 = 0;
  };

  RecordingCaptureDevice();
  explicit RecordingCaptureDevice(Answers answers);
  // Joins the device's thread: the last reference must not be dropped on
  // it (the data callback receives data, never the device).
  ~RecordingCaptureDevice() override;

  bool isCapturing() override;
  Value query4() override;
  Value query5() override;
  void setDevice(const vesk::BasicString<char16_t>& name) override;
  std::int32_t query7() override;
  void start() override;
  void stop() override;
  void setDataCallback(SoundDataCallback callback) override;

  // Hands `data` to the device's thread and waits until that thread has
  // dealt with it; true when the callback received it (the device was
  // capturing and had a callback).
  bool fire(IUnknown* data);

  // The calls made so far, by name ("isCapturing", "start", ...).
  std::vector<std::string> calls() const;
  int count(const std::string& call) const;
  // The names passed to setDevice, in order.
  std::vector<std::u16string> selectedDevices() const;
  bool capturing() const;

 private:
  struct Delivery {
    atl::CComPtr<IUnknown> data;
    bool done = false;
    bool delivered = false;
  };

  void note(const char* call);  // under mutex_
  void serve();

  const Answers answers_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<std::u16string> selected_;
  SoundDataCallback callback_;
  std::deque<Delivery*> deliveries_;
  bool capturing_ = false;
  bool in_callback_ = false;
  bool quitting_ = false;
  std::thread thread_;  // last: it starts once the rest is built
};

class KORVEL_API RecordingCaptureFactory : public RefCounted<ISoundCaptureFactory> {
 public:
  struct Build {
    std::size_t objects;
    std::int32_t first;
    std::int32_t second;
  };

  void createDevice(ISoundCaptureDevice** device) override;
  void buildDevice(ISoundCaptureDevice** device,
                   const std::vector<atl::CComPtr<IUnknown>>& objects, std::int32_t first,
                   std::int32_t second) override;

  // Devices made from now on answer these.
  void setAnswers(RecordingCaptureDevice::Answers answers);
  // false: creations answer no device.
  void setMakesDevices(bool makes);
  // Every device made so far (the factory keeps a reference), in order.
  std::vector<atl::CComPtr<RecordingCaptureDevice>> devices() const;
  atl::CComPtr<RecordingCaptureDevice> last() const;
  std::vector<Build> builds() const;

 private:
  atl::CComPtr<RecordingCaptureDevice> make();

  mutable std::mutex mutex_;
  RecordingCaptureDevice::Answers answers_;
  bool makes_ = true;
  std::vector<atl::CComPtr<RecordingCaptureDevice>> devices_;
  std::vector<Build> builds_;
};

}  // namespace core
