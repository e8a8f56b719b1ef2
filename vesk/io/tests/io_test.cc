/*
 * Runs the transfers over connected socket pairs, so that real system calls produce the short
 * reads, ends of data and broken pipes under test. Pair alone closes the descriptors; the IO
 * objects are plain ones and leave them open. The tests that inspect an exception put a failure
 * right after the call, so a missing throw is noticed too.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vesk/error/error_base.h"
#include "vesk/error/system_error_map.h"
#include "vesk/io/io.h"

namespace vesk {
namespace {

// Owns both ends of a connected socket pair; IO objects borrow them.
struct Pair {
  int fd[2];
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~Pair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void close_peer() {
    ::close(fd[1]);
    // Keeps the destructor from closing the number a second time, when it might already belong to
    // another file.
    fd[1] = -1;
  }
};

TEST(IO, ReadExactAcrossSplitWrites) {
  Pair pair;
  std::thread writer([&] {
    ::write(pair.fd[1], "0123", 4);
    // The pause makes it likely that the first read gets just 4 bytes, so read_exact() must go
    // round again for the other 6.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::write(pair.fd[1], "456789", 6);
  });
  IO io(IO::kFile, pair.fd[0]);
  char got[10] = {};
  EXPECT_TRUE(io.read_exact(got, 10));
  writer.join();
  EXPECT_EQ(std::string(got, 10), "0123456789");
}

TEST(IO, EndOfDataMidReadIsEndOfFile) {
  Pair pair;
  ::write(pair.fd[1], "ab", 2);
  pair.close_peer();
  IO io(IO::kFile, pair.fd[0]);
  char got[4];
  try {
    // Two of the four bytes arrive, then the next read gives 0, which must be raised rather than
    // returned as a short count.
    io.read_exact(got, 4);
    FAIL() << "no error";
  } catch (const SystemError& e) {
    EXPECT_EQ(e.code(), kErrorEndOfFile);
  }
}

TEST(IO, WriteToClosedPeerIsBrokenPipeNotSignal) {
  Pair pair;
  pair.close_peer();
  IO io(IO::kFile, pair.fd[0]);
  try {
    io.write_all("x", 1);
    FAIL() << "no error";
  } catch (const SystemError& e) {
    EXPECT_EQ(e.code(), kErrorBrokenPipe);
    // rfind() with position 0 tests for a prefix, leaving the rest of the message open.
    EXPECT_EQ(e.message_without_location().rfind("Unable to write to IO object: Broken pipe", 0),
              0u)
        << e.what();
  }
}

TEST(IO, ReadFailureOnBadHandle) {
  // With no handle given the descriptor is kInvalid, -1, which read() rejects.
  IO io(IO::kFile);
  char c;
  try {
    io.read_some(&c, 1);
    FAIL() << "no error";
  } catch (const SystemError& e) {
    EXPECT_EQ(e.code(), 8);  // bad file descriptor
  }
}

TEST(IO, SocketKindIsRefused) {
  Pair pair;
  IO io(IO::kSocket, pair.fd[0]);
  char c = 0;
  // The kind alone decides: the descriptor is a working one, and nothing is transferred.
  EXPECT_THROW(io.read_some(&c, 1), NotSupported);
  EXPECT_THROW(io.write_all(&c, 1), NotSupported);
}

TEST(IO, MoveLeavesSourceClosed) {
  // The number 5 need not be an open descriptor, as moving a plain IO makes no system call on it.
  IO a(IO::kFile, 5);
  IO b(std::move(a));
  EXPECT_FALSE(a.is_open());
  EXPECT_EQ(b.handle(), 5);
  IO c(IO::kFile);
  c = std::move(b);
  EXPECT_FALSE(b.is_open());
  EXPECT_EQ(c.handle(), 5);
}

TEST(IO, BufferTransfers) {
  Pair pair;
  IO in(IO::kFile, pair.fd[0]);
  IO out(IO::kFile, pair.fd[1]);
  std::byte area[8];
  Buffer buf(area, sizeof area, 2);
  std::memcpy(area, "xy", 2);
  out.write_all("abc", 3);
  // The area starts as "xy" with size 2, so the three bytes land at index 2 and the size becomes
  // 5.
  in.read_into(buf, 3);
  EXPECT_EQ(buf.size(), 5u);
  EXPECT_EQ(std::memcmp(area, "xyabc", 5), 0);
  // From offset 3 to size 5 leaves two bytes, "bc".
  out.write_from(buf, 3);
  char back[2];
  in.read_exact(back, 2);
  EXPECT_EQ(std::memcmp(back, "bc", 2), 0);
}

TEST(IO, BufferErrors) {
  Pair pair;
  IO io(IO::kFile, pair.fd[0]);
  std::byte area[4] = {};
  const struct {
    const char* name;
    Buffer buffer;
    std::size_t count;
    const char* text;
  } reads[] = {
      {"immutable", Buffer::immutable(area, 4), 1,
       "Unable to get a non-const data pointer from the immutable buffer"},
      {"over capacity", Buffer(area, 4, 3), 2, "Buffer size must not exceed the capacity"},
      {"unset over capacity", Buffer::unset(area, 4), 5,
       "Buffer size must not exceed the capacity"},
  };
  // Copied by value, since read_into() needs a buffer it may change and the table is const.
  for (auto c : reads) {
    try {
      // Nothing is ever written to the pair, so a bounds check made after the read would hang here
      // instead of throwing.
      io.read_into(c.buffer, c.count);
      ADD_FAILURE() << c.name;
    } catch (const BufferError& e) {
      EXPECT_EQ(e.message_without_location(), c.text) << c.name;
    }
  }
  try {
    io.write_from(Buffer(area, 4, 2), 3);
    ADD_FAILURE() << "offset";
  } catch (const BufferError& e) {
    EXPECT_EQ(e.message_without_location(), "Bad buffer offset");
  }
  Buffer frozen = Buffer::immutable(area, 4);
  EXPECT_EQ(frozen.size(), 4u);
  EXPECT_THROW(frozen.set_size(1), BufferError);
}

}  // namespace
}  // namespace vesk
