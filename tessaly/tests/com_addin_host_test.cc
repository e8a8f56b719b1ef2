// The tessaly32 program hosting an object of the test COM server, driven end
// to end by the fake platform: probe, create, describe, call (with the
// add-in raising an external event through its connection), release, stop.

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "peer_ask.h"
#include "host_process.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::FakePlatform;
using testing::HostProcess;
using testing::Ask;
using testing::PeerConnection;
namespace fs = std::filesystem;

TEST(ComAddInHost, ProbeCreateCallReleaseStop) {
  const fs::path root = fs::current_path() / "com-host-run";
  fs::create_directories(root);
  const std::string pipes = (root / "pipes").string();
  FakePlatform platform(pipes, 31);
  platform.Listen("ctl");
  HostProcess host({"ctl", "31"},
                   {{"VESK_PIPE_DIR", pipes}, {"SONARO_COM_REGISTRY", TEST_COM_REGISTRY}});
  PeerConnection control = platform.Accept("ctl");
  ASSERT_TRUE(control.valid());
  EXPECT_EQ(Ask(control, {{"type", 0}, {"AppInfo", {{"AppType", 1}, {"path", COM_SERVER_PATH}}}}),
            json({{"type", 1}, {"result", true}}));
  EXPECT_EQ(Ask(control, {{"type", 37}, {"addntype", 1}}),
            json({{"type", 38},
                  {"classes_name", "Tessaly.TestFull|Tessaly.TestLocale|Tessaly.TestNoInit"},
                  {"ConnType", 2},
                  {"result", true}}));

  platform.Listen("cobj");
  platform.Listen("cobjcb");
  control.SendMessage({{"type", 4}, {"cls_name", "Tessaly.TestFull"}, {"name", "x"},
                       {"locale", "fr_FR"}, {"langCode", "fr"}, {"channel", "cobj"},
                       {"channelCB", "cobjcb"}, {"addntype", 1}});
  PeerConnection data = platform.Accept("cobj");
  ASSERT_TRUE(data.valid());
  auto described = data.ReadMessage();
  ASSERT_TRUE(described);
  EXPECT_EQ((*described)["version"], 2000);
  EXPECT_EQ((*described)["AddnInfo"]["registerExtension"], "ComTest");
  EXPECT_EQ((*described)["AddnInfo"]["nMethods"], 3);
  PeerConnection callbacks = platform.Accept("cobjcb");
  ASSERT_TRUE(callbacks.valid());

  const json reply = Ask(data, {{"type", 2}, {"metNumber", 0}, {"params", {1}}});
  EXPECT_EQ(reply["result"], true);
  EXPECT_EQ(reply["retVal"], 111);
  EXPECT_EQ(reply["params"], json::array({111}));
  EXPECT_EQ(Ask(data, {{"type", 8}, {"propNumber", 1}})["value"], "fr");
  EXPECT_EQ(Ask(data, {{"type", 2}, {"metNumber", 1}, {"params", json::array()}})["result"], true);
  auto event = callbacks.ReadMessage();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["params"], json::array({"TestSrc", "evt", "data"}));
  // A property that is not readable: the COM adapter's error becomes the
  // error reply, and the object goes on serving.
  EXPECT_EQ(Ask(data, {{"type", 8}, {"propNumber", 3}})["type"], 11);
  EXPECT_EQ(Ask(data, {{"type", 10}})["type"], 12);
  data.Close();
  json count;
  for (int i = 0; i < 100; ++i) {
    count = Ask(control, {{"type", 35}})["count"];
    if (count == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(count, 0);
  control.SendMessage({{"type", 12}});
  EXPECT_EQ(host.Wait(), 0);
}

}  // namespace
}  // namespace tessaly
