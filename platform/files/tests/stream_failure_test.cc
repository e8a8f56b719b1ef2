/*
 * Checks that stream_failure() brings out a write error still hidden in the stream's buffer, and
 * that it reports a stream already marked bad.
 */
#include "platform/files/stream_failure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(StreamFailureTest, FullDeviceIsReportedOnceFlushed) {
  std::ofstream out("/dev/full");
  ASSERT_TRUE(out.is_open());
  out << "{\"result\": 1}\n";
  EXPECT_EQ(files::stream_failure(out, "the results"), "cannot write the results: No space left on device");
}

TEST(StreamFailureTest, WrittenStreamHasNoFailure) {
  std::ostringstream out;
  out << "line\n";
  EXPECT_EQ(files::stream_failure(out, "the results"), "");
  out.setstate(std::ios::badbit);
  // Only a non-empty answer is expected, since the reason depends on whatever errno holds.
  EXPECT_NE(files::stream_failure(out, "the results"), "");
}

}  // namespace
