// Object threads as the control loop starts them, with the real sites and
// the full test add-in; thread starts can be made to fail.

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "peer_ask.h"
#include "sonaro/core/tests/thread_start_failure.h"
#include "tessaly/add_in_object_hosting.h"
#include "tessaly/control_loop.h"
#include "tessaly/host_state.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::FakePlatform;
using testing::Ask;
using testing::PeerConnection;

json CreateFullObject(const std::string& channel) {
  return {{"type", 4},         {"cls_name", "Full"}, {"name", "n"},         {"locale", "de_DE"},
          {"langCode", "de"}, {"channel", channel}, {"channelCB", "cb"}, {"addntype", 2}};
}

// A machine short of threads loses the object whose thread cannot start,
// as one whose data pipe does not open: its pipe closes, the count leaves
// it out, and the host and its other objects go on.
TEST(AddInObjectHosting, AThreadThatCannotStartDropsOnlyItsObject) {
  const std::string dir = (std::filesystem::current_path() / "hosting-pipes").string();
  ::setenv("VESK_PIPE_DIR", dir.c_str(), 1);
  FakePlatform platform(dir, 13);
  platform.Listen("ctl");
  MsgReadWriter control(13);
  ASSERT_TRUE(control.Connect("ctl"));
  PeerConnection peer = platform.Accept("ctl");
  host_state().componentPath = FULL_ADDIN_PATH;
  host_state().setAppType(3);  // no callback pipe
  host_state().pipeNumber = 13;  // the objects' pipes
  AddInObjectHosting hosting;
  ControlLoop loop(control, hosting, "");
  std::thread loop_thread([&] { loop.Run(); });

  platform.Listen("obj1");
  peer.SendMessage(CreateFullObject("obj1"));
  PeerConnection first = platform.Accept("obj1");
  ASSERT_TRUE(first.valid());
  EXPECT_EQ((*first.ReadMessage())["type"], 5);

  platform.Listen("obj2");
  const int failed = sonaro::testing::failed_thread_starts();
  sonaro::testing::fail_thread_start(1);
  peer.SendMessage(CreateFullObject("obj2"));
  PeerConnection second = platform.Accept("obj2");
  ASSERT_TRUE(second.valid());
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_EQ(sonaro::testing::failed_thread_starts(), failed + 1);
  EXPECT_EQ(Ask(peer, {{"type", 35}}), json({{"type", 36}, {"result", true}, {"count", 1}}));
  EXPECT_EQ(hosting.RunningThreads(), 1);

  // The first object still serves, and a later one starts as usual.
  EXPECT_EQ(Ask(first, {{"type", 2}, {"metNumber", 0}, {"params", {4, 5}}})["retVal"], 9);
  platform.Listen("obj3");
  peer.SendMessage(CreateFullObject("obj3"));
  PeerConnection third = platform.Accept("obj3");
  ASSERT_TRUE(third.valid());
  EXPECT_EQ((*third.ReadMessage())["type"], 5);
  EXPECT_EQ(hosting.RunningThreads(), 2);

  first.Close();
  third.Close();
  for (int i = 0; i < 200 && hosting.RunningThreads() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(hosting.RunningThreads(), 0);
  peer.Close();
  loop_thread.join();
  host_state().componentPath.clear();
  host_state().setAppType(0);
  host_state().pipeNumber = 0;
  ::unsetenv("VESK_PIPE_DIR");
}

}  // namespace
}  // namespace tessaly
