/*
 * Opens named pipes as a client. connect_pipe() drops any earlier connection, derives the socket
 * path, connects, checks which user listens there and only then adopts the descriptor, so a
 * failure leaves the channel closed. The checks on names and on the pipe directory are separate
 * functions that it does not call.
 */
#include "vesk/ipc/channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vesk/error/error_base.h"
#include "vesk/error/system_error_map.h"

namespace vesk {

namespace {
// A listener whose backlog is full answers EAGAIN; retry a bounded number of
// times rather than for ever.
constexpr int kBusyRetries = 1000;
}  // namespace

std::string pipe_directory() {
  const char* dir = std::getenv("VESK_PIPE_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return "/tmp/vesk-" + std::to_string(::getuid());
}

std::string pipe_path(std::uint64_t number, std::string_view name) {
  return pipe_directory() + "/" + std::to_string(number) + "." + std::string(name) + ".fifo";
}

bool is_valid_pipe_name(std::string_view name) {
  if (name.empty()) return false;
  // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would end
  // before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

void ensure_pipe_directory(const std::string& directory) {
  // An existing directory is no error, but it still has to pass the checks below.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
    throw_system_error(VESK_LOCATION(), "Unable to create the pipe directory: ");
  struct stat st;
  // lstat() examines a symbolic link itself, so a link to a good directory fails the S_ISDIR test.
  if (::lstat(directory.c_str(), &st) != 0)
    throw_system_error(VESK_LOCATION(), "Unable to create the pipe directory: ");
  // Any group or other bit refuses the directory: 0755 & 0077 is 0055, while 0700 gives 0. These
  // tests set no errno, hence the explicit EACCES.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)
    throw_system_error(VESK_LOCATION(), "Unsafe pipe directory: ", EACCES);
}

Channel::~Channel() { close(); }

void Channel::close() noexcept {
  // release() marks the channel closed, so a repeated close(), such as the destructor's, does
  // nothing.
  if (is_open()) ::close(release());
}

void Channel::connect_pipe(std::uint64_t number, std::string_view name) {
  close();
  const std::string path = pipe_path(number, name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because the copy below includes the terminating NUL.
  if (path.size() >= sizeof address.sun_path)
    throw_system_error(VESK_LOCATION(), "Unable to create a pipe: ", ENAMETOOLONG);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw_system_error(VESK_LOCATION(), "Unable to create a pipe: ");
  int busy = 0;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int error = errno;
    // The first 999 busy answers retry at once; the 1000th makes the condition false and is thrown
    // as the error.
    if (error == EAGAIN && ++busy < kBusyRetries) continue;
    ::close(fd);
    throw_system_error(VESK_LOCATION(), "Unable to create a pipe: ", error);
  }
  // Only a peer of our own user may speak for the platform.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    // Saved first, since close() may change errno.
    const int error = errno;
    ::close(fd);
    throw_system_error(VESK_LOCATION(), "Unable to create a pipe: ", error);
  }
  if (peer.uid != ::geteuid()) {
    ::close(fd);
    throw_system_error(VESK_LOCATION(), "Unable to create a pipe: ", EACCES);
  }
  reset(fd);
}

}  // namespace vesk
