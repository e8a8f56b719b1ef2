#include "tessaly/log_file.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

// A channel log on a full device: said once on standard error, with the
// path and the reason, and no later line is taken after the gap.
TEST(LogFile, AFullDeviceIsSaidOnce) {
  LogFile log;
  ASSERT_TRUE(log.open("/dev/full"));
  ::testing::internal::CaptureStderr();
  log.line("Begin connecting...");
  log.line("Connect: pipe");
  log.close();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tessaly: the log file stops here: cannot write '/dev/full': No space left on device\n");
  EXPECT_FALSE(log.is_open());
}

}  // namespace
}  // namespace tessaly
