/*
 * Tests the capture device's rules for callbacks: data is delivered on a thread other than the
 * caller's, only between start and stop, and stop does not return while a callback is running.
 */
#include "platform/korvel/recording_capture_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class Data : public core::RefCounted<IUnknown> {};

TEST(RecordingCaptureDevice, DeliversOnItsOwnThreadOnlyWhileCapturing) {
  auto device = core::make_object<core::RecordingCaptureDevice>();
  std::thread::id delivered_on;
  IUnknown* received = nullptr;
  // These locals are written on the device's thread and read after fire without a lock, which
  // relies on fire returning only once the callback is done.
  device->setDataCallback([&](atl::CComPtr<IUnknown> data) {
    delivered_on = std::this_thread::get_id();
    received = data.get();
  });
  auto data = core::make_object<Data>();
  EXPECT_FALSE(device->fire(data.get())) << "not capturing yet";
  device->start();
  EXPECT_TRUE(device->fire(data.get()));
  EXPECT_EQ(received, data.get());
  EXPECT_NE(delivered_on, std::this_thread::get_id());
  device->stop();
  EXPECT_FALSE(device->fire(data.get()));
  EXPECT_EQ(device->calls(), (std::vector<std::string>{"setDataCallback", "start", "stop"}));
  // Release answers 0, so the object is already gone. The detach that follows keeps the smart
  // pointer from releasing it a second time.
  EXPECT_EQ(data->Release(), 0u) << "the device keeps no reference to delivered data";
  data.detach();
}

TEST(RecordingCaptureDevice, StopWaitsForARunningCallback) {
  auto device = core::make_object<core::RecordingCaptureDevice>();
  std::atomic<bool> inside{false}, release{false}, finished{false};
  device->setDataCallback([&](atl::CComPtr<IUnknown>) {
    inside = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  device->start();
  auto data = core::make_object<Data>();
  std::thread firing([&] { device->fire(data.get()); });
  while (!inside) std::this_thread::yield();
  std::thread stopping([&] {
    device->stop();
    EXPECT_TRUE(finished.load());
  });
  // Whether stop has begun by now or not, it may only return once finished is set.
  release = true;
  firing.join();
  stopping.join();
}

}  // namespace
