/*
 * Simulates a capture device whose data callback runs on a thread the device owns. A caller of
 * fire() queues a Delivery that lives on its own stack and sleeps until serve() marks it done;
 * serve() passes the data on only while capturing with a callback set. One mutex guards the
 * changing state, and one condition variable serves all the waits: for work, for a finished
 * delivery and for the callback's end. The factory hands out such devices and keeps a reference to
 * each.
 */
#include "platform/korvel/recording_capture_device.h"

#include <algorithm>

namespace core {

RecordingCaptureDevice::RecordingCaptureDevice() : RecordingCaptureDevice(Answers{}) {}

RecordingCaptureDevice::RecordingCaptureDevice(Answers answers)
    : answers_(std::move(answers)), thread_([this] { serve(); }) {}

RecordingCaptureDevice::~RecordingCaptureDevice() {
  {
    // The flag is set under the mutex so that serve() cannot miss it between testing its condition
    // and going to sleep.
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RecordingCaptureDevice::note(const char* call) { calls_.emplace_back(call); }

bool RecordingCaptureDevice::isCapturing() {
  std::lock_guard lock(mutex_);
  note("isCapturing");
  return capturing_;
}

Value RecordingCaptureDevice::query4() {
  std::lock_guard lock(mutex_);
  note("query4");
  return answers_.query4;
}

Value RecordingCaptureDevice::query5() {
  std::lock_guard lock(mutex_);
  note("query5");
  return answers_.query5;
}

void RecordingCaptureDevice::setDevice(const vesk::BasicString<char16_t>& name) {
  std::lock_guard lock(mutex_);
  note("setDevice");
  selected_.emplace_back(name.view());
}

std::int32_t RecordingCaptureDevice::query7() {
  std::lock_guard lock(mutex_);
  note("query7");
  return answers_.query7;
}

void RecordingCaptureDevice::start() {
  std::lock_guard lock(mutex_);
  note("start");
  capturing_ = true;
}

void RecordingCaptureDevice::stop() {
  std::unique_lock lock(mutex_);
  note("stop");
  capturing_ = false;
  // From inside the callback there is nothing to wait for.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  // serve() checks capturing_ and sets in_callback_ under one lock, so a delivery either sees
  // capturing_ false or is waited for here.
  changed_.wait(lock, [this] { return !in_callback_; });
}

void RecordingCaptureDevice::setDataCallback(SoundDataCallback callback) {
  std::lock_guard lock(mutex_);
  note("setDataCallback");
  callback_ = std::move(callback);
}

bool RecordingCaptureDevice::fire(IUnknown* data) {
  Delivery delivery{atl::CComPtr<IUnknown>(data)};
  std::unique_lock lock(mutex_);
  if (quitting_) return false;
  deliveries_.push_back(&delivery);
  // Several kinds of waiter share changed_; notify_one() could wake another fire() or stop() and
  // leave the device thread asleep.
  changed_.notify_all();
  changed_.wait(lock, [&] { return delivery.done; });
  return delivery.delivered;
}

void RecordingCaptureDevice::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quitting_ || !deliveries_.empty(); });
    // While quitting, the loop goes on until the queue is empty, so each waiting fire() is
    // released with delivered false.
    if (deliveries_.empty()) return;
    Delivery* delivery = deliveries_.front();
    deliveries_.pop_front();
    if (!quitting_ && capturing_ && callback_) {
      // A copy is called, as setDataCallback() may replace callback_ while the mutex is free.
      SoundDataCallback callback = callback_;
      in_callback_ = true;
      lock.unlock();
      try {
        callback(std::move(delivery->data));
      } catch (...) {
      }
      // The copy and its captures are destroyed unlocked and before in_callback_ clears, so stop()
      // waits for that too.
      callback = nullptr;
      lock.lock();
      in_callback_ = false;
      delivery->delivered = true;
    }
    delivery->data.reset();
    // Set after the data reference is dropped. The Delivery belongs to fire(), which may return
    // and destroy it once the mutex is free, so nothing may touch it after that.
    delivery->done = true;
    changed_.notify_all();
  }
}

std::vector<std::string> RecordingCaptureDevice::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int RecordingCaptureDevice::count(const std::string& call) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

std::vector<std::u16string> RecordingCaptureDevice::selectedDevices() const {
  std::lock_guard lock(mutex_);
  return selected_;
}

// Unlike isCapturing() this adds nothing to calls_, so looking does not disturb the record.
bool RecordingCaptureDevice::capturing() const {
  std::lock_guard lock(mutex_);
  return capturing_;
}

atl::CComPtr<RecordingCaptureDevice> RecordingCaptureFactory::make() {
  std::lock_guard lock(mutex_);
  if (!makes_) return {};
  auto device = make_object<RecordingCaptureDevice>(answers_);
  devices_.push_back(device);
  return device;
}

void RecordingCaptureFactory::createDevice(ISoundCaptureDevice** device) {
  if (device == nullptr) return;
  *device = make().detach();
}

void RecordingCaptureFactory::buildDevice(ISoundCaptureDevice** device,
                                          const std::vector<atl::CComPtr<IUnknown>>& objects,
                                          std::int32_t first, std::int32_t second) {
  if (device == nullptr) return;
  {
    // The scope ends before make(), which locks the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    builds_.push_back({objects.size(), first, second});
  }
  *device = make().detach();
}

void RecordingCaptureFactory::setAnswers(RecordingCaptureDevice::Answers answers) {
  std::lock_guard lock(mutex_);
  answers_ = std::move(answers);
}

void RecordingCaptureFactory::setMakesDevices(bool makes) {
  std::lock_guard lock(mutex_);
  makes_ = makes;
}

std::vector<atl::CComPtr<RecordingCaptureDevice>> RecordingCaptureFactory::devices() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

atl::CComPtr<RecordingCaptureDevice> RecordingCaptureFactory::last() const {
  std::lock_guard lock(mutex_);
  return devices_.empty() ? atl::CComPtr<RecordingCaptureDevice>() : devices_.back();
}

std::vector<RecordingCaptureFactory::Build> RecordingCaptureFactory::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

}  // namespace core
