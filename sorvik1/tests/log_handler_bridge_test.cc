// The log-handler bridge, linked into this program.

#include "sorvik1/log_handler_bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "sorvik1/tests/recognition_test_callbacks.h"

namespace {

using namespace sorvik1_test;

// The host process is current only while the bridge is built, and the line is logged from another
// thread, so the context seen in Log has to come from what the bridge captured.
TEST(LogHandlerBridge, PassesLevelAndTextInALibraryContextOnTheLoggingThread) {
  ModuleDescriptor host_module{nullptr, "host", "1.0.0.0", nullptr, nullptr};
  auto data = core::ProcessDataRef::adopt(core::VORB_ProcessData::create("host"));
  RecordingLogHandler handler;
  std::shared_ptr<sorvik1::LogHandlerBridge> bridge;
  {
    core::Process host(core::PoolType{1});
    host.construct(&host_module);
    host.init(data.get());
    bridge = std::make_shared<sorvik1::LogHandlerBridge>(&handler);
  }
  // A new thread starts without the host's process, and joining it ensures the line is recorded
  // before it is read.
  std::thread([&] { bridge->log(3, "Привет, log"); }).join();
  const std::vector<LogLine> lines = handler.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(lines[0].text, "Привет, log");  // UTF-8, unconverted
  EXPECT_TRUE(lines[0].context.has_process);
  EXPECT_EQ(lines[0].context.module_name, "sorvik1");
  EXPECT_EQ(lines[0].context.data, data.get());

  // Destroying the bridge must give back both references: none remain on the handler, and the one
  // left on the data is the test's own.
  bridge.reset();
  EXPECT_EQ(handler.count.load(), 0u);
  EXPECT_EQ(core::VORB_ProcessData::countOf(data.get())->load(), 1u);
}

TEST(LogHandlerBridge, ThrowingLogIsReportedOnStandardErrorAndGoesNoFurther) {
  RecordingLogHandler handler;
  handler.throws = true;
  auto bridge = std::make_shared<sorvik1::LogHandlerBridge>(&handler);
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(bridge->log(1, "first"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("log handler callback: the platform's log is full"), std::string::npos) << err;
  // The temporary context must be undone even when Log throws.
  EXPECT_EQ(core::current_process(), nullptr);
  // A single line shows that the failure report did not come back through the handler.
  EXPECT_EQ(handler.take().size(), 1u);
}

}  // namespace
