#pragma once
// The platform's side of the pipes for tests: listens at the pipe paths,
// accepts the host's connections and speaks frames on them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaly::testing {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// One accepted connection.
class PeerConnection {
 public:
  explicit PeerConnection(int fd = -1) : fd_(fd) {}
  ~PeerConnection();
  PeerConnection(PeerConnection&& other) noexcept
      : fd_(other.fd_), receive_timeout_(other.receive_timeout_) {
    other.fd_ = -1;
  }
  PeerConnection& operator=(PeerConnection&& other) noexcept;

  bool valid() const { return fd_ >= 0; }
  void SendRaw(const Bytes& bytes);
  void SendFrame(const Bytes& body);
  void SendMessage(const nlohmann::json& message);
  // The next frame's body; nullopt when the host closed the pipe or nothing
  // came within the timeout.
  std::optional<Bytes> ReadFrame(std::chrono::milliseconds timeout = 10s);
  // The same into `body`, whose storage is reused; false for none.
  bool ReadFrameInto(Bytes& body, std::chrono::milliseconds timeout = 10s);
  std::optional<nlohmann::json> ReadMessage(std::chrono::milliseconds timeout = 10s);
  // True when the host closed its end (no further bytes) within the timeout.
  bool WaitClosed(std::chrono::milliseconds timeout = 10s);
  void Close();

 private:
  bool ReadExact(std::uint8_t* out, std::size_t count, std::chrono::milliseconds timeout);
  int fd_;
  // What the socket's receive timeout is set to; negative before it is set.
  std::chrono::milliseconds receive_timeout_{-1};
};

class FakePlatform {
 public:
  // Pipes live in `directory`, created private when missing; throws
  // vesk::SystemError when it is not this user's private directory.
  FakePlatform(std::string directory, std::uint64_t pipe_number);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Starts listening at the pipe path for `name`.
  void Listen(const std::string& name);
  // The host's next connection on `name`; invalid after the timeout.
  PeerConnection Accept(const std::string& name, std::chrono::milliseconds timeout = 10s);
  std::string PathOf(const std::string& name) const;

 private:
  struct Listener {
    std::string name;
    int fd;
  };
  std::string directory_;
  std::uint64_t pipe_number_;
  std::vector<Listener> listeners_;
};

// Frames as bytes: 4-byte little-endian length + body.
Bytes Frame(const Bytes& body);
Bytes Cbor(const nlohmann::json& message);
Bytes FromHex(const std::string& hex);
// Large payloads in which a lost, doubled or shifted byte shows: bytes of
// every value from a fixed generator, and UTF-8 text of one- to four-byte
// characters, at least `n` bytes long.
Bytes PatternBytes(std::size_t n, std::uint32_t seed);
std::string PatternText(std::size_t n);

}  // namespace tessaly::testing
