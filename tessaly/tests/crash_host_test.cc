// The real tessaly32 program crashing inside an add-in: it writes its dump,
// named after itself, its process and the add-in library, and exits with 1.

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "host_process.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::FakePlatform;
using testing::HostProcess;
using testing::PeerConnection;
namespace fs = std::filesystem;

TEST(CrashingHost, DumpsAndExitsWithOne) {
  const fs::path root = fs::current_path() / "crash-run";
  const fs::path dumps = root / "dumps";
  fs::create_directories(root);
  const std::string pipes = (root / "pipes").string();
  FakePlatform platform(pipes, 21);
  platform.Listen("ctl");
  // The listener already exists here, so the host can connect as soon as it starts. 21 is passed
  // on both sides because it is part of the socket's file name.
  HostProcess host({"ctl", "21", dumps.string()}, {{"VESK_PIPE_DIR", pipes}});
  PeerConnection control = platform.Accept("ctl");
  ASSERT_TRUE(control.valid());
  control.SendMessage({{"type", 0}, {"AppInfo", {{"AppType", 1}, {"path", CRASH_ADDIN_PATH}}}});
  ASSERT_TRUE(control.ReadMessage());
  control.SendMessage({{"type", 37}, {"addntype", 2}});
  // Wait gives nullopt for a timeout or a death by signal, so this also fails if the fault kills
  // the host directly.
  EXPECT_EQ(host.Wait(), 1);
  const std::string expected =
      "tessaly32_" + std::to_string(host.pid()) + "_libtessaly_test_addin_crash.mdmp";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dumps)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{expected});
  // readDump in crash_dump_test.cc finds the first stream at byte 48, so a larger file holds more
  // than the fixed header.
  EXPECT_GT(fs::file_size(dumps / expected), 48u);
}

}  // namespace
}  // namespace tessaly
