// The tessaly32 program hosting the full test add-in, driven end to end by
// the fake platform over its pipes.

#include <filesystem>
#include <memory>
#include <set>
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

TEST(NativeAddInHost, CreateDescribeCallReleaseStop) {
  const fs::path root = fs::current_path() / "host-run";
  fs::create_directories(root / "tmp");
  const std::string pipes = (root / "pipes").string();
  FakePlatform platform(pipes, 11);
  platform.Listen("ctl");
  HostProcess host({"ctl", "11"}, {{"VESK_PIPE_DIR", pipes}, {"TMP", (root / "tmp").string()}});
  PeerConnection control = platform.Accept("ctl");
  ASSERT_TRUE(control.valid());
  EXPECT_EQ(Ask(control, {{"type", 0}, {"version", "8.3"},
                          {"AppInfo", {{"AppType", 1}, {"path", FULL_ADDIN_PATH}}}}),
            json({{"type", 1}, {"result", true}}));

  platform.Listen("obj");
  platform.Listen("objcb");
  control.SendMessage({{"type", 4}, {"cls_name", "Full"}, {"name", "x"}, {"locale", "de_DE"},
                       {"langCode", "de"}, {"channel", "obj"}, {"channelCB", "objcb"},
                       {"addntype", 2}});
  PeerConnection data = platform.Accept("obj");
  ASSERT_TRUE(data.valid());
  auto described = data.ReadMessage();
  ASSERT_TRUE(described);
  const json& info = (*described)["AddnInfo"];
  EXPECT_EQ((*described)["type"], 5);
  EXPECT_EQ((*described)["version"], 2000);
  EXPECT_EQ(info["registerExtension"], "TestExt");
  EXPECT_EQ(info["AutoFill"], true);
  EXPECT_EQ(info["nMethods"], 7);
  EXPECT_EQ(info["properties"][0]["propName"], json::array({"Counter", "Z\u00e4hler"}));
  const json id = (*described)["cls_id"];
  PeerConnection callbacks = platform.Accept("objcb");
  ASSERT_TRUE(callbacks.valid());
  EXPECT_EQ(Ask(control, {{"type", 35}})["count"], 1);

  EXPECT_EQ(Ask(data, {{"type", 2}, {"metNumber", 0}, {"params", {4, 5}}}),
            json({{"type", 3}, {"cls_id", id}, {"metNumber", 0}, {"hasRetVal", true},
                  {"result", true}, {"params", {4, 5}}, {"retVal", 9}}));
  EXPECT_EQ(Ask(data, {{"type", 6}, {"propNumber", 0}, {"value", 3}})["result"], true);
  EXPECT_EQ(Ask(data, {{"type", 8}, {"propNumber", 0}})["value"], 3);
  EXPECT_EQ(Ask(data, {{"type", 26}, {"method", "Join"}})["metNumber"], 1);

  // A waiting callback from inside a call: the add-in reports an error and
  // gets the platform's answer before the call's reply comes.
  data.SendMessage({{"type", 2}, {"metNumber", 3}, {"params", json::array()}});
  EXPECT_EQ(data.ReadMessage(), json({{"type", 73}, {"cls_id", id}, {"params", {"busy"}}}));
  EXPECT_EQ(data.ReadMessage(),
            json({{"type", 60}, {"cls_id", id}, {"params", {1, "full", "status failed", 7}}}));
  data.SendMessage({{"type", 61}, {"result", true}});
  EXPECT_EQ((*data.ReadMessage())["result"], true);

  // External events from the add-in's own threads.
  EXPECT_EQ(Ask(data, {{"type", 2}, {"metNumber", 2}, {"params", {4, 25}}})["result"], true);
  std::set<std::string> sources;
  for (int i = 0; i < 100; ++i) {
    auto event = callbacks.ReadMessage();
    ASSERT_TRUE(event) << i;
    EXPECT_EQ((*event)["type"], 13);
    sources.insert((*event)["params"][0].get<std::string>());
  }
  EXPECT_EQ(sources, (std::set<std::string>{"thread0", "thread1", "thread2", "thread3"}));

  EXPECT_EQ(Ask(data, {{"type", 10}}), json({{"type", 12}, {"cls_id", id}, {"retVal", json::object()}}));
  EXPECT_TRUE(callbacks.WaitClosed());
  data.Close();
  // The site ends with its pipe; the count goes back to 0.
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

// A date the add-in hands back that the platform cannot be given (month 12
// of the zero-based field) is an error reply, as a COM add-in's is, both as
// the return value and as a parameter the call changed; in range it comes
// back as the date.
TEST(NativeAddInHost, OutOfRangeDatesFromTheAddInAreErrors) {
  const fs::path root = fs::current_path() / "dates-run";
  fs::create_directories(root);
  const std::string pipes = (root / "pipes").string();
  FakePlatform platform(pipes, 12);
  platform.Listen("ctl");
  HostProcess host({"ctl", "12"}, {{"VESK_PIPE_DIR", pipes}});
  PeerConnection control = platform.Accept("ctl");
  ASSERT_TRUE(control.valid());
  Ask(control, {{"type", 0}, {"AppInfo", {{"AppType", 3}, {"path", FULL_ADDIN_PATH}}}});
  platform.Listen("obj");
  control.SendMessage({{"type", 4}, {"cls_name", "Full"}, {"name", "x"}, {"locale", "de_DE"},
                       {"langCode", "de"}, {"channel", "obj"}, {"channelCB", "objcb"},
                       {"addntype", 2}});
  PeerConnection data = platform.Accept("obj");
  ASSERT_TRUE(data.valid());
  ASSERT_TRUE(data.ReadMessage());  // the description

  const auto date = [](int month, int day) {
    return json{{"date", {{"year", 2024}, {"month", month}, {"day", day}, {"hour", 9},
                          {"minute", 30}, {"second", 0}}}};
  };
  // Add(date, months) returns the date; Fill(date) moves its parameter on.
  json reply = Ask(data, {{"type", 2}, {"metNumber", 0}, {"params", {date(11, 15), 1}}});
  EXPECT_EQ(reply["result"], true) << reply;
  EXPECT_EQ(reply["retVal"], date(12, 15)) << reply;
  reply = Ask(data, {{"type", 2}, {"metNumber", 0}, {"params", {date(12, 15), 1}}});
  EXPECT_EQ(reply["type"], 11) << reply;
  EXPECT_EQ(reply["error_descr"], "Invalid arguments") << reply;
  reply = Ask(data, {{"type", 2}, {"metNumber", 4}, {"params", {date(11, 1)}}});
  EXPECT_EQ(reply["params"], json({date(12, 1), 2, "three"})) << reply;
  reply = Ask(data, {{"type", 2}, {"metNumber", 4}, {"params", {date(12, 1)}}});
  EXPECT_EQ(reply["type"], 11) << reply;
  // The object goes on serving.
  EXPECT_EQ(Ask(data, {{"type", 2}, {"metNumber", 0}, {"params", {4, 5}}})["retVal"], 9);
  control.SendMessage({{"type", 12}});
  EXPECT_EQ(host.Wait(), 0);
}

}  // namespace
}  // namespace tessaly
