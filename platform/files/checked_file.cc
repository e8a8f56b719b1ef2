/*
 * Collects output bytes in a queue, writes them to a descriptor and gives the finished file its
 * name. Data goes from write() through flush() and write_out(); commit() then closes the
 * descriptor before it renames, so an error reported by the close still prevents publication.
 * fail() keeps the first error, after which ok() turns later writes away. A non-empty temp_ marks
 * a temporary file this object still has to rename or unlink.
 */
#include "platform/files/checked_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace files {

namespace {

// Enough to keep write calls few without holding much of a large file.
constexpr std::size_t kQueueBytes = 64 * 1024;

// Shared by the process, so two writers of one target get different names; relaxed order is enough
// because only the number's uniqueness matters.
std::atomic<unsigned> temp_counter{0};

// ".<name>.<pid>.<n>.part" beside the file: the same file system, so the
// rename is atomic; the leading dot keeps it out of plain listings.
std::string temp_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The slash stays with the folder: "a/b.txt" splits into "a/" and "b.txt" and becomes
  // "a/.b.txt.<pid>.0.part" on the first call. A bare name leaves the folder empty.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + std::to_string(::getpid()) + "." +
         std::to_string(temp_counter.fetch_add(1, std::memory_order_relaxed)) + ".part";
}

}  // namespace

int publish_new_file(const char* temp, const char* path) {
  if (::renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return 0;
  // These two errors are taken as "no-replace is not supported here"; another error, such as
  // EEXIST, is the caller's answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a link fails on an existing name too.
  if (::link(temp, path) != 0) return errno;
  ::unlink(temp);
  return 0;
}

checked_file::checked_file(std::string path, mode how, int permissions) { open(std::move(path), how, permissions); }

checked_file::~checked_file() { abandon(); }

checked_file::checked_file(checked_file&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      failure_(std::move(other.failure_)),
      reason_(std::move(other.reason_)),
      queued_(std::move(other.queued_)) {
  // A moved-from string has an unspecified value; clearing it keeps the other object's destructor
  // from unlinking the file taken over here.
  other.temp_.clear();
}

checked_file& checked_file::operator=(checked_file&& other) noexcept {
  if (this != &other) {
    // Must come before the members are overwritten, or the old descriptor and temporary file would
    // be lost track of.
    abandon();
    fd_ = std::exchange(other.fd_, -1);
    mode_ = other.mode_;
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    failure_ = std::move(other.failure_);
    reason_ = std::move(other.reason_);
    queued_ = std::move(other.queued_);
    other.temp_.clear();
  }
  return *this;
}

bool checked_file::open(std::string path, mode how, int permissions) {
  abandon();
  path_ = std::move(path);
  mode_ = how;
  failure_.clear();
  reason_.clear();
  queued_.clear();
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  std::string opened = path_;
  target_ = path_;
  struct stat existing {};
  const bool exists = ::stat(path_.c_str(), &existing) == 0;
  if (how == mode::replace && exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe (/dev/stdout) is written, never replaced by a file.
    mode_ = mode::truncate;
  } else if (how == mode::replace || how == mode::create_new) {
    // Through a link, the file it leads to is replaced, as a plain write would.
    if (how == mode::replace && exists) {
      // With a null buffer realpath() allocates its result, hence the free(). If it fails, target_
      // stays the path as given.
      if (char* real = ::realpath(path_.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
    temp_ = temp_name(target_);
    opened = temp_;
    // A file that already has the temporary name makes the open fail instead of being written
    // over.
    flags |= O_EXCL;
  } else {
    flags |= how == mode::append ? O_APPEND : O_TRUNC;
  }
  // An early refusal before any data is written; a file that appears later is caught by
  // publish_new_file() in commit().
  if (how == mode::create_new && ::access(path_.c_str(), F_OK) == 0) {
    temp_.clear();
    fail(EEXIST);
    return false;
  }
  fd_ = ::open(opened.c_str(), flags, permissions);
  if (fd_ < 0) {
    // Nothing was created under this name, so abandon() must not unlink it.
    temp_.clear();
    fail(errno);
    return false;
  }
  return true;
}

void checked_file::adopt(int fd, std::string path) {
  abandon();
  fd_ = fd;
  // abandon() has left temp_ empty, so commit() ends after the close without a rename.
  mode_ = mode::truncate;
  path_ = std::move(path);
  failure_.clear();
  reason_.clear();
  queued_.clear();
}

void checked_file::fail(int error) {
  if (!failure_.empty()) return;
  reason_ = std::strerror(error != 0 ? error : EIO);
  failure_ = "cannot write '" + path_ + "': " + reason_;
}

bool checked_file::write_out(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing is a full device that did not say so.
      fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool checked_file::write(std::string_view bytes) {
  if (!ok()) return false;
  // With 65530 bytes queued, 10 more would pass 65536: the queue is written out first, which keeps
  // the order, and the 10 bytes start a new one. A piece of 65536 bytes or more then skips the
  // queue.
  if (queued_.size() + bytes.size() > kQueueBytes) {
    if (!flush()) return false;
    if (bytes.size() >= kQueueBytes) return write_out(bytes.data(), bytes.size());
  }
  queued_.append(bytes);
  return true;
}

bool checked_file::flush() {
  if (!ok()) return false;
  const bool written = write_out(queued_.data(), queued_.size());
  queued_.clear();
  return written;
}

bool checked_file::close_file() {
  if (fd_ < 0) return false;
  // Given up before the close, so abandon() cannot close the same number again after a failure.
  const int fd = std::exchange(fd_, -1);
  // Some file systems report a failed write only here.
  if (::close(fd) != 0 && errno != EINTR) {
    fail(errno);
    return false;
  }
  return true;
}

bool checked_file::commit() {
  if (fd_ < 0) {
    // Also reached by a second commit() after a successful one; a failed open keeps its own
    // reason.
    if (failure_.empty()) fail(EBADF);
    abandon();
    return false;
  }
  const bool flushed = flush();
  // Runs even when the flush failed, so the descriptor is released either way.
  const bool closed = close_file();
  if (!flushed || !closed || !failure_.empty()) {
    abandon();
    return false;
  }
  if (temp_.empty()) return true;
  int error = 0;
  if (mode_ == mode::create_new) {
    error = publish_new_file(temp_.c_str(), path_.c_str());
  } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    fail(error);
    abandon();
    return false;
  }
  temp_.clear();
  return true;
}

// Leaves failure_ and reason_ alone, so the owner can still read them afterwards.
void checked_file::abandon() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  queued_.clear();
}

}  // namespace files
