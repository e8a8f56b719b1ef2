// Object threads read what type 0 told of the platform while the control
// loop takes in new type-0 messages: each read is one whole version, never
// a text being replaced.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../fake_platform.h"
#include "tessaly/adapter_native.h"
#include "tessaly/add_in_site.h"
#include "tessaly/control_loop.h"
#include "tessaly/host_state.h"
#include "tessaly/native_value_convert.h"

namespace tessaly {
namespace {

using nlohmann::json;

// Creates nothing: type 0 is all this loop serves.
class NoHosting : public IObjectHosting {
 public:
  std::shared_ptr<IAddInSite> CreateSite() override { return std::make_shared<AddInSite>(); }
  bool StartObjectThread(ObjectThreadArgs) override { return false; }
  std::int32_t RunningThreads() const override { return 0; }
};

// Versions of lengths that make a string reallocate, each with its type.
std::string Version(int i) { return std::to_string(i % 7) + "." + std::string(1 + (i % 5) * 40, 'v'); }
std::int32_t TypeOf(const std::string& version) { return version[0] - '0'; }

TEST(PlatformInfo, ObjectThreadsReadWholeVersionsWhileType0Replaces) {
  constexpr int kMessages = 400, kReaders = 4;
  const std::string dir = (std::filesystem::current_path() / "info-pipes").string();
  ::setenv("VESK_PIPE_DIR", dir.c_str(), 1);
  testing::FakePlatform platform(dir, 5);
  platform.Listen("ctl");
  MsgReadWriter control(5);
  ASSERT_TRUE(control.Connect("ctl"));
  testing::PeerConnection peer = platform.Accept("ctl");
  NoHosting hosting;
  ControlLoop loop(control, hosting, "");
  std::thread loop_thread([&] { loop.Run(); });

  std::set<std::string> sent;
  for (int i = 0; i < kMessages; ++i) sent.insert(Version(i));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      AddInSite site;
      AdapterNative* native = new AdapterNative();
      native->attachSite(&site);
      while (!done.load()) {
        std::string version;
        std::int32_t type = 0;
        if (r % 2 == 0) {
          const PlatformInfo* info = native->platformInfo();
          if (info == nullptr) continue;
          version = utf8Of(info->version);
          type = info->appType;
        } else {
          version = host_state().appVersion();
          type = host_state().appType();
        }
        ++reads;
        // Before the first message nothing is set; after it, a version sent.
        if (!version.empty() && sent.count(version) == 0) ++torn;
        if (type < 0 || type > 6) ++torn;
      }
      native->destroy();
    });
  }
  for (int i = 0; i < kMessages; ++i) {
    const std::string version = Version(i);
    peer.SendMessage({{"type", 0}, {"version", version}, {"AppInfo", {{"AppType", TypeOf(version)}}}});
    auto reply = peer.ReadMessage();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, json({{"type", 1}, {"result", true}}));
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), kReaders);
  EXPECT_EQ(host_state().appVersion(), Version(kMessages - 1));
  EXPECT_EQ(host_state().appType(), TypeOf(Version(kMessages - 1)));
  peer.Close();
  loop_thread.join();
  host_state().setAppVersion("");
  host_state().setAppType(0);
  ::unsetenv("VESK_PIPE_DIR");
}

}  // namespace
}  // namespace tessaly
