/*
 * Checks the error tables, the texts made from them and the messages the exceptions carry. The
 * table tests build their own SystemErrorMap, while the description and throw tests go through the
 * free functions and so through the shared one. Expected texts are written out in full, so a
 * change of wording or punctuation in the library shows up here.
 */
#include <cerrno>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "vesk/error/error_base.h"
#include "vesk/error/system_error_map.h"

namespace vesk {
namespace {

TEST(SystemErrorMap, HoldsSixtyFourTexts) {
  SystemErrorMap map;
  EXPECT_EQ(map.size(), 64u);
  EXPECT_STREQ(map.find(0), "");
  EXPECT_STREQ(map.find(-1), "Unknown error");
  EXPECT_STREQ(map.find(57), "Cross-device link not permitted");
  EXPECT_STREQ(map.find(62), "Remote I/O error");
  // 62 is the highest code, so 63 is the first without an entry.
  EXPECT_EQ(map.find(63), nullptr);
}

// Covers codes from several places in a row's list (1393 is the last of a long one), codes without
// a row (38) and the largest 32-bit value, which has to give -1 as well.
TEST(SystemErrorMap, TranslatesWindowsCodes) {
  const struct {
    std::uint32_t win32;
    std::int32_t code;
  } cases[] = {{109, 58}, {232, 46}, {233, 46}, {231, 9},   {38, -1},    {0, 0},
               {2, 34},   {5, 45},   {87, 21},  {1393, 22}, {11004, 34}, {17, 57},
               {145, 42}, {10058, 46}, {4294967295u, -1}};
  for (const auto& c : cases) EXPECT_EQ(translate_win32_error(c.win32), c.code) << c.win32;
}

// Compares texts instead of portable numbers, so an errno paired with the wrong row is noticed
// even if both numbers look plausible.
TEST(SystemErrorMap, TranslatesErrnoByMeaning) {
  // Each errno's meaning (Python's errno.errorcode names) next to the text
  // the portable code carries.
  const struct {
    int value;
    const char* text;
  } cases[] = {{ENOENT, "No such file or directory"},
               {ECONNREFUSED, "Connection refused"},
               {EPIPE, "Broken pipe"},
               {EACCES, "Permission denied"},
               {ENAMETOOLONG, "Name too long"},
               {EAGAIN, "Resource temporarily unavailable"},
               {ECONNRESET, "Connection reset by peer"},
               {EREMOTEIO, "Remote I/O error"}};
  SystemErrorMap map;
  for (const auto& c : cases) EXPECT_STREQ(map.find(translate_errno(c.value)), c.text) << c.value;
  // A real errno value that has no row in the table.
  EXPECT_EQ(translate_errno(EOWNERDEAD), -1);
}

TEST(SystemError, DescribesCodes) {
  EXPECT_EQ(describe_error(-1, 38), "VESK system error code -1: Unknown error");
  EXPECT_EQ(describe_error(99, 7), "Unknown error, original error code: 7");
  EXPECT_EQ(describe_error(58, 109), "VESK system error code 58: End of file");
  // The native code is ignored when the portable code has an entry, so even a negative one does no
  // harm.
  EXPECT_EQ(describe_error(5, -3), "VESK system error code 5: Address family not supported");
}

// The numbers 2 and 111 are Linux values, and the wording is that of the C locale, in which a
// program starts.
TEST(SystemError, SystemTextCarriesTheCode) {
  // Texts as Python's os.strerror gives them on this platform.
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory [Error code = 2]");
  EXPECT_EQ(system_error_text(ECONNREFUSED), "Connection refused [Error code = 111]");
}

// Follows one failure through the whole path: errno 2 becomes portable code 34, and the message
// holds the location, the caller's text, the system's text and the portable description in that
// order.
TEST(SystemError, MessageJoinsContextAndDescription) {
  try {
    throw_system_error(VESK_LOCATION(), "Unable to create a pipe: ", ENOENT);
  } catch (const SystemError& e) {
    EXPECT_EQ(e.code(), 34);
    EXPECT_EQ(e.native_code(), ENOENT);
    const std::string what = e.what();
    // rfind with position 0 tests for a prefix. The line number is left out so that edits above do
    // not break the test.
    EXPECT_EQ(what.rfind("[vesk/error/tests/error_test.cc:", 0), 0u) << what;
    EXPECT_EQ(e.message_without_location(),
              "Unable to create a pipe: No such file or directory [Error code = 2]. "
              "VESK system error code 34: No such file or directory");
    // Leaves before FAIL, which is thus reached when no exception was thrown.
    return;
  }
  FAIL() << "nothing thrown";
}

TEST(ErrorBase, DefaultMessages) {
  EXPECT_STREQ(ErrorBase().what(), "Generic VESK error");
  EXPECT_STREQ(NotSupported().what(), "Functionality not supported");
  EXPECT_STREQ(UnreachableError().what(), "VESK error: Unreachable code executed");
  EXPECT_STREQ(BufferError().what(), "Buffer error");
  EXPECT_STREQ(BufferError("Bad buffer offset").what(), "Bad buffer offset");
  // Binding to a const reference keeps the temporary alive, and the call goes through
  // std::exception to check that the override is reached.
  const std::exception& base = NotSupported();
  EXPECT_STREQ(base.what(), "Functionality not supported");
}

// The last three cases are the edges: nothing after the prefix, a text ending at the bracket, and
// a bracket without its partner, which leaves the message whole.
TEST(ErrorBase, MessageWithoutLocation) {
  const struct {
    const char* message;
    const char* stripped;
  } cases[] = {
      {"[x.cc:10]: Unable to create a pipe: gone", "Unable to create a pipe: gone"},
      {"no prefix [here]: kept", "no prefix [here]: kept"},
      {"[x.cc:10]: ", ""},
      {"[x.cc:10]", ""},
      {"[never closed", "[never closed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorBase(c.message).message_without_location(), c.stripped) << c.message;
}

}  // namespace
}  // namespace vesk
