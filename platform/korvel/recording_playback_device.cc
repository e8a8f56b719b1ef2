/*
 * Answers playback calls with fixed values and logs each interface call with its arguments. Those
 * calls go through note(), which holds the mutex for the log entry alone; answers_ is const and is
 * read without it. The factory copies its settings under its own mutex when it creates a device,
 * so a later setAnswers() leaves existing devices as they are.
 */
#include "platform/korvel/recording_playback_device.h"

#include <stdexcept>
#include <thread>

namespace core {

RecordingPlaybackDevice::RecordingPlaybackDevice() : RecordingPlaybackDevice(Answers{}) {}
RecordingPlaybackDevice::RecordingPlaybackDevice(Answers answers) : answers_(std::move(answers)) {}

void RecordingPlaybackDevice::note(const char* name, std::uint32_t first, std::uint32_t second,
                                   std::u16string_view text) {
  std::lock_guard lock(mutex_);
  calls_.push_back({name, first, second, std::u16string(text)});
}

PlaybackWords RecordingPlaybackDevice::query3() {
  note("query3");
  return answers_.query3;
}

vesk::BasicString<char16_t> RecordingPlaybackDevice::query4() {
  note("query4");
  return vesk::BasicString<char16_t>(std::u16string_view(answers_.query4));
}

void RecordingPlaybackDevice::setDevice(const vesk::BasicString<char16_t>& name) {
  note("setDevice", 0, 0, name.view());
}

std::int32_t RecordingPlaybackDevice::call6(std::uint32_t first, std::uint32_t second) {
  note("call6", first, second);
  return answers_.call6;
}

void RecordingPlaybackDevice::call7(std::uint32_t word) { note("call7", word); }

std::uint32_t RecordingPlaybackDevice::call8(std::uint32_t first, std::uint32_t second) {
  note("call8", first, second);
  return answers_.call8;
}

std::vector<RecordingPlaybackDevice::Call> RecordingPlaybackDevice::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RecordingPlaybackFactory::createDevice(ISoundPlaybackDevice** device,
                                            const vesk::BasicString<char16_t>& name) {
  if (device == nullptr) return;
  *device = nullptr;
  std::chrono::milliseconds delay;
  RecordingPlaybackDevice::Answers answers;
  {
    std::lock_guard lock(mutex_);
    names_.emplace_back(name.view());
    // After failNext(2) two creations throw, taking the counter from 2 to 1 to 0, and the third
    // makes a device. A failing creation throws before the delay.
    if (failures_left_ > 0) {
      --failures_left_;
      throw std::runtime_error("the playback device cannot be opened");
    }
    delay = delay_;
    answers = answers_;
  }
  // The mutex is free during the sleep; otherwise concurrent creations would run one after another
  // instead of overlapping.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  auto made = make_object<RecordingPlaybackDevice>(std::move(answers));
  std::lock_guard lock(mutex_);
  // The list takes a reference of its own, and the one in made passes to the caller. Concurrent
  // creations land here in the order they finish, which can differ from names_.
  devices_.push_back(made);
  *device = made.detach();
}

void RecordingPlaybackFactory::setAnswers(RecordingPlaybackDevice::Answers answers) {
  std::lock_guard lock(mutex_);
  answers_ = std::move(answers);
}

void RecordingPlaybackFactory::failNext(int count) {
  std::lock_guard lock(mutex_);
  failures_left_ = count;
}

void RecordingPlaybackFactory::setCreationDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

std::vector<std::u16string> RecordingPlaybackFactory::requestedNames() const {
  std::lock_guard lock(mutex_);
  return names_;
}

std::vector<atl::CComPtr<RecordingPlaybackDevice>> RecordingPlaybackFactory::devices() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

}  // namespace core
