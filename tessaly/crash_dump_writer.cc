#include "tessaly/crash_dump_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace tessaly {

namespace {

constexpr std::size_t kPage = 4096;
// Most of a thread's stack that a dump keeps.
constexpr std::uintptr_t kStackLimit = 256 * 1024;
constexpr int kRegisterCount = 23;

// Process-wide: the first crash writes while later ones wait, so one buffer
// serves them all.
char mapsText[256 * 1024];

struct Header {
  char magic[4];
  std::uint32_t version, streams, flags, signal;
  std::int32_t code;
  std::uint64_t faultAddress;
  std::uint32_t pid, tid;
  std::uint64_t time;
};
static_assert(sizeof(Header) == 48);

struct StreamHead {
  std::uint32_t kind, zero;
  std::uint64_t address, size;
};
static_assert(sizeof(StreamHead) == 24);

class DumpFile {
 public:
  explicit DumpFile(int fd) : fd_(fd) {}

  bool put(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
      offset_ += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  bool stream(std::uint32_t kind, std::uint64_t address, const void* data, std::size_t size) {
    const StreamHead head{kind, 0, address, size};
    ++streams_;
    return put(&head, sizeof head) && put(data, size);
  }

  // Memory that may be partly unreadable: the kernel answers EFAULT for
  // such pages rather than faulting, so they are skipped from the start
  // and end the stream afterwards.
  bool memoryStream(std::uint32_t kind, std::uintptr_t begin, std::uintptr_t end) {
    const std::uint64_t headAt = offset_;
    StreamHead head{kind, 0, begin, 0};
    if (!put(&head, sizeof head)) return false;
    ++streams_;
    std::uintptr_t at = begin;
    while (at < end) {
      const std::uintptr_t chunkEnd = (at / kPage + 1) * kPage < end ? (at / kPage + 1) * kPage : end;
      // The raw call: a sanitizer's write wrapper would check the bytes
      // against its poisoned red zones and stop the dump.
      const auto n = static_cast<ssize_t>(
          ::syscall(SYS_write, fd_, reinterpret_cast<const void*>(at), chunkEnd - at));
      if (n < 0 && errno == EINTR) continue;
      // Only unreadable memory is passed over; a full disk fails the dump.
      if (n == 0 || (n < 0 && errno != EFAULT)) return false;
      if (n < 0) {
        if (head.size > 0) break;
        at = chunkEnd;
        head.address = at;
        continue;
      }
      head.size += static_cast<std::uint64_t>(n);
      offset_ += static_cast<std::uint64_t>(n);
      at += static_cast<std::uintptr_t>(n);
    }
    return ::pwrite(fd_, &head, sizeof head, static_cast<off_t>(headAt)) ==
           static_cast<ssize_t>(sizeof head);
  }

  std::uint32_t streams() const { return streams_; }

 private:
  int fd_;
  std::uint64_t offset_ = 0;
  std::uint32_t streams_ = 0;
};

std::size_t readMaps() {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t used = 0;
  while (used < sizeof mapsText) {
    const ssize_t n = ::read(fd, mapsText + used, sizeof mapsText - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return used;
}

// One line of the memory map: "begin-end perms offset dev inode   path".
struct Mapping {
  std::uintptr_t begin = 0, end = 0;
  char perms[4] = {};
  bool hasFile = false;
};

std::uintptr_t readHex(const char*& p, const char* stop) {
  std::uintptr_t v = 0;
  for (; p < stop; ++p) {
    const char c = *p;
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) break;
    v = v * 16 + static_cast<std::uintptr_t>(d);
  }
  return v;
}

Mapping parseLine(const char* line, const char* stop) {
  Mapping m;
  const char* p = line;
  m.begin = readHex(p, stop);
  if (p < stop && *p == '-') ++p;
  m.end = readHex(p, stop);
  if (p < stop && *p == ' ') ++p;
  for (int i = 0; i < 4 && p < stop; ++i) m.perms[i] = *p++;
  for (; p < stop; ++p) {
    if (*p == '/') {
      m.hasFile = true;
      break;
    }
  }
  return m;
}

template <typename F>
void forEachMapping(std::size_t used, F&& f) {
  const char* p = mapsText;
  const char* stop = mapsText + used;
  while (p < stop) {
    const char* eol = p;
    while (eol < stop && *eol != '\n') ++eol;
    f(parseLine(p, eol));
    p = eol + 1;
  }
}

}  // namespace

bool WriteCrashDumpFile(int fd, const CrashInfo& info, bool dataSegments) {
  DumpFile file(fd);
  Header header{};
  std::memcpy(header.magic, "TQDM", 4);
  header.version = 1;
  header.flags = dataSegments ? 1 : 0;
  header.signal = static_cast<std::uint32_t>(info.signal);
  header.code = info.code;
  header.faultAddress = info.faultAddress;
  header.pid = static_cast<std::uint32_t>(::getpid());
  header.tid = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  header.time = static_cast<std::uint64_t>(now.tv_sec);
  if (!file.put(&header, sizeof header)) return false;

  std::uint64_t registers[kRegisterCount] = {};
  if (info.context != nullptr) {
    static_assert(sizeof(info.context->uc_mcontext.gregs) == sizeof registers);
    std::memcpy(registers, info.context->uc_mcontext.gregs, sizeof registers);
  } else {
    registers[REG_RSP] = info.stackPointer;
  }
  if (!file.stream(kDumpStreamRegisters, 0, registers, sizeof registers)) return false;

  const std::size_t mapsUsed = readMaps();
  if (!file.stream(kDumpStreamMemoryMap, 0, mapsText, mapsUsed)) return false;

  // The stack pointer's mapping bounds what is read of the stack. After an
  // overflow it points into the guard page below the stack: the stack is
  // the mapping just above.
  std::uintptr_t stackBegin = info.stackPointer;
  forEachMapping(mapsUsed, [&](const Mapping& m) {
    if (stackBegin >= m.begin && stackBegin < m.end && m.perms[0] != 'r') stackBegin = m.end;
  });
  std::uintptr_t stackEnd = stackBegin + kStackLimit;
  forEachMapping(mapsUsed, [&](const Mapping& m) {
    if (stackBegin >= m.begin && stackBegin < m.end && m.end < stackEnd) stackEnd = m.end;
  });
  if (stackBegin != 0 && !file.memoryStream(kDumpStreamStack, stackBegin, stackEnd)) return false;

  if (dataSegments) {
    bool ok = true;
    forEachMapping(mapsUsed, [&](const Mapping& m) {
      if (ok && m.hasFile && m.perms[0] == 'r' && m.perms[1] == 'w' && m.end > m.begin)
        ok = file.memoryStream(kDumpStreamDataSegment, m.begin, m.end);
    });
    if (!ok) return false;
  }
  const std::uint32_t streams = file.streams();
  return ::pwrite(fd, &streams, sizeof streams, offsetof(Header, streams)) ==
         static_cast<ssize_t>(sizeof streams);
}

}  // namespace tessaly
