/*
 * Plays the platform's end of the pipes over Unix stream sockets, so that a test can drive a host
 * process. Listen binds a socket file for a name and Accept later turns a waiting connection into
 * a PeerConnection, which owns its descriptor. Messages go out as CBOR, then through Frame and
 * SendRaw; they come back through ReadExact, first the four length bytes and then the body. Both
 * directions count on the stream standing at a frame boundary. The pattern functions at the end
 * make repeatable payloads.
 */
#include "fake_platform.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "vesk/ipc/channel.h"

namespace tessaly::testing {

namespace {
int poll_in(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count()));
}
}  // namespace

PeerConnection::~PeerConnection() { Close(); }

// The cached timeout moves with the descriptor because it describes an option set on that socket.
// The source is left at -1, so its destructor closes nothing.
PeerConnection& PeerConnection::operator=(PeerConnection&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    receive_timeout_ = other.receive_timeout_;
    other.fd_ = -1;
  }
  return *this;
}

void PeerConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PeerConnection::SendRaw(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
    // peer into an error return, where SIGPIPE would end the test program.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("fake platform: send failed");
    done += static_cast<std::size_t>(n);
  }
}

void PeerConnection::SendFrame(const Bytes& body) { SendRaw(Frame(body)); }

void PeerConnection::SendMessage(const nlohmann::json& message) { SendFrame(Cbor(message)); }

bool PeerConnection::ReadExact(std::uint8_t* out, std::size_t count,
                               std::chrono::milliseconds timeout) {
  // The receive itself waits at most the timeout: one system call per
  // piece, as a plain blocking read would take.
  if (timeout != receive_timeout_) {
    // 1500 ms becomes 1 s and 500000 us. The option stays on the socket, so it is set again only
    // when a caller asks for a different timeout.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    if (timeout.count() <= 0) limit = {0, 1};  // zero would wait forever
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return false;
    receive_timeout_ = timeout;
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::recv(fd_, out + done, count - done, 0);
    // Zero means the peer closed, negative a timeout or error. Bytes already taken are not put
    // back, so after a failure partway the next read would not start at a frame boundary.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool PeerConnection::ReadFrameInto(Bytes& body, std::chrono::milliseconds timeout) {
  std::uint8_t header[4];
  if (!ReadExact(header, 4, timeout)) return false;
  // Lowest byte first: 2C 01 00 00 gives 0x2C + 0x100 = 300. A length of 0 is a valid empty frame,
  // as ReadExact then succeeds without receiving.
  const std::uint32_t length =
      header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t{header[3]} << 24);
  body.resize(length);
  return ReadExact(body.data(), length, timeout);
}

std::optional<Bytes> PeerConnection::ReadFrame(std::chrono::milliseconds timeout) {
  Bytes body;
  if (!ReadFrameInto(body, timeout)) return std::nullopt;
  return body;
}

std::optional<nlohmann::json> PeerConnection::ReadMessage(std::chrono::milliseconds timeout) {
  auto body = ReadFrame(timeout);
  if (!body) return std::nullopt;
  return nlohmann::json::from_cbor(*body);
}

bool PeerConnection::WaitClosed(std::chrono::milliseconds timeout) {
  // A close also makes the socket readable, and recv then returns 0. If data is waiting instead,
  // one byte of it is consumed and the result is false.
  if (poll_in(fd_, timeout) <= 0) return false;
  std::uint8_t byte;
  return ::recv(fd_, &byte, 1, 0) == 0;
}

FakePlatform::FakePlatform(std::string directory, std::uint64_t pipe_number)
    : directory_(std::move(directory)), pipe_number_(pipe_number) {
  vesk::ensure_pipe_directory(directory_);
}

FakePlatform::~FakePlatform() {
  for (const Listener& l : listeners_) {
    ::close(l.fd);
    ::unlink(PathOf(l.name).c_str());
  }
}

std::string FakePlatform::PathOf(const std::string& name) const {
  return directory_ + "/" + std::to_string(pipe_number_) + "." + name + ".fifo";
}

void FakePlatform::Listen(const std::string& name) {
  const std::string path = PathOf(name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, so one exactly as long as sun_path is
  // refused too.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("fake platform: long path");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    throw std::runtime_error("fake platform: cannot listen at " + path);
  }
  listeners_.push_back({name, fd});
}

PeerConnection FakePlatform::Accept(const std::string& name, std::chrono::milliseconds timeout) {
  for (const Listener& l : listeners_) {
    if (l.name != name) continue;
    if (poll_in(l.fd, timeout) <= 0) return PeerConnection();
    return PeerConnection(::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC));
  }
  throw std::runtime_error("fake platform: not listening on " + name);
}

Bytes Frame(const Bytes& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  // Sized once: growing a 4-byte vector by the body trips a false
  // out-of-bounds warning of g++ 12 in optimised builds.
  Bytes out(body.size() + 4);
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}

Bytes Cbor(const nlohmann::json& message) { return nlohmann::json::to_cbor(message); }

Bytes FromHex(const std::string& hex) {
  Bytes out;
  // Two digits make one byte, so "0aff" gives 10 and 255; an odd last digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes PatternBytes(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on each run. The top
    // byte is used because the low bits of such a generator repeat after short periods.
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

std::string PatternText(std::size_t n) {
  static const char* const kPieces[] = {"a", "\xc3\xa4", "\xe6\xb0\xb4", "\xf0\x9f\x98\x80", "~"};
  std::string out;
  // The index runs 0, 2, 4, 1, 3, so five pieces add 1 + 3 + 1 + 2 + 4 = 11 bytes. Only whole
  // characters are added: for n = 8 the text grows from 7 to 11 bytes.
  for (std::size_t i = 0; out.size() < n; ++i) out += kPieces[(i * 7) % 5];
  return out;
}

}  // namespace tessaly::testing
