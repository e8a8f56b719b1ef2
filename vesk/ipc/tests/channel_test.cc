/*
 * Tests pipe paths, connections and the checks on names and directories against real sockets and
 * files. The fixture points VESK_PIPE_DIR at a directory under the working directory, so a
 * listener made by a test and the channel under test derive the same path. The foreign-user test
 * needs a second process with another uid and therefore runs only as root. Failures are matched by
 * VESK error codes, which differ from errno values.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "vesk/error/error_base.h"
#include "vesk/ipc/channel.h"

namespace vesk {
namespace {

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::current_path() / "pipes";
    ::setenv("VESK_PIPE_DIR", dir_.c_str(), 1);
    ensure_pipe_directory(dir_);
  }
  void TearDown() override { ::unsetenv("VESK_PIPE_DIR"); }

  // A listening socket at the pipe path; returns its descriptor.
  int listen_at(std::uint64_t number, const std::string& name) {
    const std::string path = pipe_path(number, name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
  }

  std::filesystem::path dir_;
};

TEST_F(ChannelTest, PathFollowsNumberAndName) {
  EXPECT_EQ(pipe_path(42, "ctl"), dir_.string() + "/42.ctl.fifo");
  ::unsetenv("VESK_PIPE_DIR");
  // With the variable gone the default applies; TearDown() unsetting it once more has no effect.
  EXPECT_EQ(pipe_directory(), "/tmp/vesk-" + std::to_string(::getuid()));
}

TEST_F(ChannelTest, ConnectsAndTalks) {
  const int listener = listen_at(7, "data");
  Channel channel;
  // The kernel completes the connection from the listen backlog, so one thread can connect first
  // and accept afterwards.
  channel.connect_pipe(7, "data");
  ASSERT_TRUE(channel.is_open());
  const int server = ::accept(listener, nullptr, nullptr);
  channel.write_all("ping", 4);
  char got[4];
  ASSERT_EQ(::read(server, got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "ping");
  channel.close();
  EXPECT_FALSE(channel.is_open());
  ::close(server);
  ::close(listener);
}

TEST_F(ChannelTest, MissingPipeIsNoSuchFile) {
  Channel channel;
  try {
    channel.connect_pipe(7, "absent");
    FAIL() << "connected";
  } catch (const SystemError& e) {
    // VESK's code is 34 while errno is 2; the message below quotes both.
    EXPECT_EQ(e.code(), 34);
    EXPECT_EQ(e.message_without_location(),
              "Unable to create a pipe: No such file or directory [Error code = 2]. "
              "VESK system error code 34: No such file or directory");
  }
  EXPECT_FALSE(channel.is_open());
}

TEST_F(ChannelTest, OverlongPathIsRefused) {
  Channel channel;
  try {
    // The 200 characters alone exceed sun_path, so the call fails before a socket is created.
    channel.connect_pipe(7, std::string(200, 'n'));
    FAIL() << "connected";
  } catch (const SystemError& e) {
    EXPECT_EQ(e.code(), 28);
  }
}

// A listener of another user must not be taken for the platform.
TEST(ChannelPeer, OtherUsersListenerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // Outside the private test directory, so that the other user reaches it.
  char dir_template[] = "/tmp/vesk-peer-test-XXXXXX";
  // mkdtemp() makes the directory with mode 0700; the wider mode set below lets the child create
  // its socket there after changing user.
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  ::chmod(dir.c_str(), 0777);
  ::setenv("VESK_PIPE_DIR", dir.c_str(), 1);
  const std::string path = pipe_path(3, "foreign");
  // ready tells the parent that the child listens; done keeps the child alive until the parent has
  // tried to connect.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  // The child leaves through _exit(), so the test framework's cleanup does not run twice. It
  // changes the group first, because after setuid() it would no longer have the right to.
  if (child == 0) {
    // Listens as "nobody" until the parent has tried.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
      ::_exit(3);
    ::write(ready[1], "r", 1);
    char byte;
    ::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  // The parent has closed its own write end, so if the child exits early this read gives 0 instead
  // of blocking.
  const bool listening = ::read(ready[0], &byte, 1) == 1;
  Channel channel;
  if (listening) {
    try {
      // Root is not stopped by the socket file's permissions, so the refusal has to come from the
      // comparison of user ids.
      channel.connect_pipe(3, "foreign");
      ADD_FAILURE() << "connected to another user's pipe";
    } catch (const SystemError& e) {
      EXPECT_EQ(e.code(), 2) << e.what();  // permission denied
    }
    EXPECT_FALSE(channel.is_open());
  }
  ::write(done[1], "d", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(listening);
  // Exit status 2 means the change of user failed, 3 that bind() or listen() did.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(ready[0]);
  ::close(done[1]);
  ::unsetenv("VESK_PIPE_DIR");
  std::filesystem::remove_all(dir);
}

TEST(PipeName, RefusesPathPieces) {
  const struct {
    // A std::string, so that the case with an embedded NUL keeps all three characters.
    std::string name;
    bool valid;
  } cases[] = {{"ctl", true},        {"obj-1_data", true}, {"a.b", true},
               {"", false},          {"../x", false},      {"..", false},
               {"a/b", false},       {"a\\b", false},      {std::string("a\0b", 3), false}};
  for (const auto& c : cases) EXPECT_EQ(is_valid_pipe_name(c.name), c.valid) << c.name;
}

TEST(PipeDirectory, CreatedPrivateAndCheckedWhenPresent) {
  const auto dir = std::filesystem::current_path() / "fresh";
  ensure_pipe_directory(dir);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const auto open_dir = std::filesystem::current_path() / "open";
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0755), 0);
  // mkdir() is subject to the umask: under 077 it would leave 0700, which would be accepted, so
  // the mode is set again explicitly.
  ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
  EXPECT_THROW(ensure_pipe_directory(open_dir), SystemError);

  const auto link = std::filesystem::current_path() / "link";
  // The target passed the check above, so a refusal can only be due to the link.
  std::filesystem::create_directory_symlink(dir, link);
  EXPECT_THROW(ensure_pipe_directory(link), SystemError);
}

}  // namespace
}  // namespace vesk
