// One method call's round trip (request type 2, reply type 3) through a
// hosted object over real local sockets: the platform's side sends the
// encoded request frame and reads the reply frame; the object thread decodes,
// calls an adapter that hands the arguments back, and encodes the reply.
// Beside it, in the same run, a raw AF_UNIX ping-pong of exactly the same
// byte counts (request out, reply back) between two threads: the part of the
// time that is the sockets themselves.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../tests/fake_platform.h"
#include "tessaly/add_in_site.h"
#include "tessaly/host_state.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::Bytes;
using testing::FakePlatform;
using testing::PeerConnection;

// Method 0 returns its arguments unchanged, as a cheap add-in would.
class EchoAdapter final : public IAdapterContext {
 public:
  explicit EchoAdapter(std::int32_t params) : params_(params) {}
  void attachSite(AddInSite*) override {}
  bool load(const std::u16string&, const std::u16string&) override { return true; }
  bool isLoaded() const override { return true; }
  void setLocale(const std::u16string&) override {}
  void setLanguageCode(const std::u16string&) override {}
  std::int32_t getVersion() override { return 1; }
  void getExtensionName(std::u16string& name) override { name = u"Bench"; }
  void release() override {}
  void destroy() override { delete this; }
  std::int32_t getPropertyCount() override { return 0; }
  void getPropertyName(std::int32_t, std::int32_t, std::u16string&) override {}
  bool isPropertyReadable(std::int32_t) override { return false; }
  bool isPropertyWritable(std::int32_t) override { return false; }
  std::int32_t findProperty(const std::u16string&) override { return -1; }
  std::int32_t getMethodCount() override { return 1; }
  void getMethodName(std::int32_t, std::int32_t, std::u16string& name) override { name = u"Echo"; }
  std::int32_t getParamCount(std::int32_t) override { return params_; }
  bool getParamDefaultValue(std::int32_t, std::int32_t, json&) override { return false; }
  bool hasReturnValue(std::int32_t) override { return true; }
  std::int32_t findMethod(const std::u16string&) override { return 0; }
  bool getPropertyValue(std::int32_t, json&) override { return false; }
  bool setPropertyValue(std::int32_t, const json&) override { return false; }
  bool invokeMethod(std::int32_t, json&, json& result) override {
    result = true;
    return true;
  }

 private:
  std::int32_t params_;
};

json Params(int kind) {
  switch (kind) {
    case 0: return json::array();
    case 1: {
      json a = json::array();
      for (int i = 0; i < 10; ++i) a.push_back(i * 1000);
      return a;
    }
    case 2: return json::array({std::string(1024, 'x')});
    default: return json::array({json{{"binary", json::binary(Bytes(1 << 20, 0x5A))}}});
  }
}

const char* kKindNames[] = {"no params", "10 integers", "1 KiB text", "1 MiB binary"};

// A hosted object on its own thread, its data pipe connected to us.
class HostedObject {
 public:
  explicit HostedObject(std::int32_t params) {
    char pattern[] = "/tmp/tessaly-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    ::setenv("VESK_PIPE_DIR", (dir_ + "/pipes").c_str(), 1);
    platform_ = std::make_unique<FakePlatform>(dir_ + "/pipes", 9);
    host_state().pipeNumber = 9;
    host_state().setAppType(3);  // no callback pipe
    auto site = std::make_shared<AddInSite>(
        [params](std::int32_t) -> IAdapterContext* { return new EchoAdapter(params); });
    platform_->Listen("bench");
    if (!site->connectData("bench")) throw std::runtime_error("data pipe did not open");
    data_ = platform_->Accept("bench");
    ObjectThreadArgs args;
    args.site = std::move(site);
    args.className = u"Echo";
    args.addInType = 2;
    thread_ = std::thread(AddInSite::RunObjectThread, std::move(args));
    if (!data_.ReadMessage()) throw std::runtime_error("no description");
  }
  ~HostedObject() {
    data_.Close();
    thread_.join();
    std::filesystem::remove_all(dir_);
  }
  PeerConnection& data() { return data_; }

 private:
  std::string dir_;
  std::unique_ptr<FakePlatform> platform_;
  PeerConnection data_;
  std::thread thread_;
};

Bytes RequestFrame(int kind) {
  return testing::Frame(testing::Cbor({{"type", 2}, {"metNumber", 0}, {"params", Params(kind)}}));
}

void BM_HostCallRoundTrip(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes request = RequestFrame(kind);
  HostedObject object(static_cast<std::int32_t>(Params(kind).size()));
  // Read into one buffer, as the raw peer does: the platform's side should
  // cost what the raw one costs.
  Bytes reply;
  for (auto _ : state) {
    object.data().SendRaw(request);
    if (!object.data().ReadFrameInto(reply)) {
      state.SkipWithError("no reply");
      break;
    }
  }
  const std::size_t replyBytes = reply.size() + 4;
  state.SetLabel(kKindNames[kind]);
  state.counters["request_bytes"] = static_cast<double>(request.size());
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The sizes the host exchanges for one call of this kind, measured once.
std::size_t ReplyBytes(int kind, const Bytes& request) {
  HostedObject object(static_cast<std::int32_t>(Params(kind).size()));
  object.data().SendRaw(request);
  auto reply = object.data().ReadFrame();
  if (!reply) throw std::runtime_error("no reply");
  return reply->size() + 4;
}

void BM_RawSocketPingPong(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes request = RequestFrame(kind);
  const std::size_t replySize = ReplyBytes(kind, request);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread peer([&] {
    Bytes in(request.size()), out(replySize, 0xA5);
    while (ReadAll(fds[1], in.data(), in.size()) && WriteAll(fds[1], out.data(), out.size())) {
    }
  });
  Bytes reply(replySize);
  for (auto _ : state) {
    if (!WriteAll(fds[0], request.data(), request.size()) ||
        !ReadAll(fds[0], reply.data(), reply.size())) {
      state.SkipWithError("raw exchange failed");
      break;
    }
  }
  ::shutdown(fds[0], SHUT_RDWR);
  peer.join();
  ::close(fds[0]);
  ::close(fds[1]);
  state.SetLabel(kKindNames[kind]);
  state.counters["request_bytes"] = static_cast<double>(request.size());
  state.counters["reply_bytes"] = static_cast<double>(replySize);
}

BENCHMARK(BM_HostCallRoundTrip)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawSocketPingPong)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
