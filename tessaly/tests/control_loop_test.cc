// The control loop seen from the platform's side, against the real program.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "host_process.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::Bytes;
using testing::FakePlatform;
using testing::HostProcess;
using testing::PeerConnection;
namespace fs = std::filesystem;

constexpr std::uint64_t kLoopPipeNumber = 7;

class ControlLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::current_path() / ("run-" + std::to_string(++runs_));
    fs::create_directories(root_ / "tmp");
    pipes_ = (root_ / "pipes").string();
    platform_ = std::make_unique<FakePlatform>(pipes_, kLoopPipeNumber);
    platform_->Listen("ctl");
  }

  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"VESK_PIPE_DIR", pipes_}, {"TMP", (root_ / "tmp").string()}};
  }

  // Starts the host on the control pipe and accepts its connection.
  PeerConnection Start(std::unique_ptr<HostProcess>& host, bool without_console = false) {
    host = std::make_unique<HostProcess>(
        std::vector<std::string>{"ctl", std::to_string(kLoopPipeNumber)}, Env(), without_console);
    PeerConnection control = platform_->Accept("ctl");
    EXPECT_TRUE(control.valid());
    return control;
  }

  // Sends a request and returns the reply.
  static json Ask(PeerConnection& control, const json& request) {
    control.SendMessage(request);
    auto reply = control.ReadMessage();
    EXPECT_TRUE(reply) << request;
    return reply ? *reply : json();
  }

  static int runs_;
  fs::path root_;
  std::string pipes_;
  std::unique_ptr<FakePlatform> platform_;
};

int ControlLoopTest::runs_ = 0;

TEST_F(ControlLoopTest, RepliesAndProbes) {
  std::unique_ptr<HostProcess> host;
  PeerConnection control = Start(host);
  const std::string named = NAMED_ADDIN_PATH;
  const std::string plain = PLAIN_ADDIN_PATH;
  const std::string missing = (root_ / "missing.so").string();

  // No component path yet: nothing loads, and the handshake still succeeds.
  EXPECT_EQ(Ask(control, {{"type", 0}, {"version", "8.3"}}), json({{"type", 1}, {"result", true}}));
  EXPECT_EQ(Ask(control, {{"type", 35}}), json({{"type", 36}, {"result", true}, {"count", 0}}));
  // The path inside AppInfo wins over the top-level one.
  EXPECT_EQ(Ask(control, {{"type", 0}, {"AppInfo", {{"AppType", 1}, {"path", named}}}, {"path", plain}}),
            json({{"type", 1}, {"result", true}}));

  const struct {
    const char* name;
    json request;  // sent before the probe; null for none
    json reply;
    int add_in_type;
    std::string classes;
    int attach;
  } steps[] = {
      {"named library", nullptr, nullptr, 2, "Scanner|Dr\u00fccker", 2},
      {"top-level path once a path is known", {{"type", 0}, {"path", plain}},
       {{"type", 1}, {"result", true}}, 2, "Scanner|Dr\u00fccker", 2},
      {"plain library", {{"type", 33}, {"path", plain}}, {{"type", 34}, {"retVal", true}}, 2,
       plain, 3},
      {"unknown add-in type", nullptr, nullptr, 5, "", 3},
      {"COM library until its adapter exists", nullptr, nullptr, 1, plain, 3},
      // Accepted: the answer says so; a failed load shows when it is used.
      {"path that does not load", {{"type", 33}, {"path", missing}},
       {{"type", 34}, {"retVal", true}}, 2, "", 0},
      {"initialising with a path that does not load", {{"type", 0}, {"path", missing}},
       {{"type", 1}, {"result", true}}, 2, "", 0},
      {"set path without a path", {{"type", 33}}, {{"type", 80}, {"retVal", false}}, 2, "", 0},
      // A loaded module finds the instance maps the program exports.
      {"module looking for the maps", {{"type", 33}, {"path", MAPS_ADDIN_PATH}},
       {{"type", 34}, {"retVal", true}}, 2, "maps found", 3},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    if (!s.request.is_null()) {
      EXPECT_EQ(Ask(control, s.request), s.reply);
    }
    EXPECT_EQ(Ask(control, {{"type", 37}, {"addntype", s.add_in_type}}),
              json({{"type", 38}, {"classes_name", s.classes}, {"ConnType", s.attach},
                    {"result", true}}));
  }

  // Type 10 has no reply and the loop goes on.
  control.SendMessage({{"type", 10}});
  EXPECT_EQ(Ask(control, {{"type", 35}}), json({{"type", 36}, {"result", true}, {"count", 0}}));

  control.SendMessage({{"type", 12}});
  EXPECT_TRUE(control.WaitClosed());
  EXPECT_EQ(host->Wait(), 0);
}

TEST_F(ControlLoopTest, CreatesAnObjectOnItsDataPipe) {
  std::unique_ptr<HostProcess> host;
  PeerConnection control = Start(host);
  platform_->Listen("obj1");
  // A fractional type is truncated: 4.9 creates an object.
  control.SendMessage({{"type", 4.9},
                       {"cls_name", "Scanner"},
                       {"name", "x"},
                       {"locale", "de_DE"},
                       {"langCode", "de"},
                       {"channel", "obj1"},
                       {"channelCB", "obj1cb"},
                       {"addntype", 2}});
  PeerConnection data = platform_->Accept("obj1");
  ASSERT_TRUE(data.valid());
  // No adapter can make it yet: the creation fails on the data pipe.
  EXPECT_EQ(data.ReadMessage(), json({{"type", 5}, {"retVal", false}}));
  EXPECT_TRUE(data.WaitClosed());
  // Nothing came on the control pipe, which still serves.
  EXPECT_EQ(Ask(control, {{"type", 35}}), json({{"type", 36}, {"result", true}, {"count", 0}}));
  control.Close();
  EXPECT_EQ(host->Wait(), 0);
}

// Started without a console, the host keeps descriptors 0 and 1 on the null
// device, so its sockets never take them.
TEST_F(ControlLoopTest, ConsoleDescriptorsStayOnTheNullDevice) {
  std::unique_ptr<HostProcess> host;
  PeerConnection control = Start(host, /*without_console=*/true);
  EXPECT_EQ(Ask(control, {{"type", 33}, {"path", FDS_ADDIN_PATH}}),
            json({{"type", 34}, {"retVal", true}}));
  EXPECT_EQ(Ask(control, {{"type", 37}, {"addntype", 2}}),
            json({{"type", 38}, {"classes_name", "null console"}, {"ConnType", 3},
                  {"result", true}}));
  control.SendMessage({{"type", 12}});
  EXPECT_EQ(host->Wait(), 0);
}

TEST_F(ControlLoopTest, MessagesThatEndTheLoop) {
  const struct {
    const char* name;
    Bytes frame;  // empty: the platform closes the pipe
  } cases[] = {
      {"stop", testing::Frame(testing::Cbor({{"type", 12}}))},
      {"type not served", testing::Frame(testing::Cbor({{"type", 2}}))},
      {"type as text", testing::Frame(testing::Cbor({{"type", "4"}}))},
      {"no type", testing::Frame(testing::Cbor({{"kind", 35}}))},
      {"not an object", testing::Frame(testing::Cbor(json::array({35})))},
      {"type out of range", testing::Frame(testing::Cbor({{"type", 4294967331.0}}))},
      {"zero-length frame", {0, 0, 0, 0}},
      {"bad CBOR", testing::Frame({0xa1, 0x64})},
      // Types below -2^63, which a wrapped reading took for 0 and 35.
      {"type -2^64", testing::Frame(testing::FromHex("a16474797065" "3bffffffffffffffff"))},
      {"type -2^64 + 35", testing::Frame(testing::FromHex("a16474797065" "3bffffffffffffffdc"))},
      {"create without channel",
       testing::Frame(testing::Cbor({{"type", 4}, {"cls_name", "A"}, {"addntype", 2}}))},
      {"probe without add-in type", testing::Frame(testing::Cbor({{"type", 37}}))},
      {"version not text", testing::Frame(testing::Cbor({{"type", 0}, {"version", 8}}))},
      {"pipe closed", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HostProcess> host;
    PeerConnection control = Start(host);
    if (c.frame.empty()) {
      control.Close();
    } else {
      control.SendRaw(c.frame);
      EXPECT_TRUE(control.WaitClosed());  // closed without a reply
    }
    EXPECT_EQ(host->Wait(), 0);
  }
}

TEST_F(ControlLoopTest, BadArgumentsExitWithOne) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"ctl"},
      {"ctl", "12x"},
      {"ctl", " 7"},
      {"ctl", "-7"},
      {"ctl", ""},
      {"ctl", "18446744073709551616"},
      {"../ctl", "7"},  // a name that leaves the pipe directory
  };
  std::ofstream(root_ / "tmp" / "tessaly.txt") << "";
  for (const auto& args : cases) {
    HostProcess host(args, Env());
    EXPECT_EQ(host.Wait(), 1) << (args.empty() ? "" : args[0]) << " " << args.size();
  }
  // The name check only runs after logging starts, so its run alone logs.
  std::size_t logs = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "tmp"))
    logs += entry.path().filename() != "tessaly.txt";
  EXPECT_EQ(logs, 1u);
}

// Indefinite-length strings and tags nested 200,000 deep in a 400 KB frame
// are refused before decoding: on a data pipe the frame ends that object
// alone, on the control pipe the loop; the stack never runs out.
TEST_F(ControlLoopTest, DeeplyNestedFramesEndOnlyTheirPipe) {
  const fs::path dumps = root_ / "dumps";
  HostProcess host({"ctl", std::to_string(kLoopPipeNumber), dumps.string()}, Env());
  PeerConnection control = platform_->Accept("ctl");
  ASSERT_TRUE(control.valid());
  // Application type 3: the objects open no callback pipes.
  EXPECT_EQ(Ask(control, {{"type", 0}, {"AppInfo", {{"AppType", 3}, {"path", FULL_ADDIN_PATH}}}}),
            json({{"type", 1}, {"result", true}}));
  PeerConnection objects[2];
  for (int i = 0; i < 2; ++i) {
    const std::string name = "deep" + std::to_string(i);
    platform_->Listen(name);
    control.SendMessage({{"type", 4}, {"cls_name", "Full"}, {"name", "x"}, {"locale", "de_DE"},
                         {"langCode", "de"}, {"channel", name}, {"channelCB", name + "cb"},
                         {"addntype", 2}});
    objects[i] = platform_->Accept(name);
    ASSERT_TRUE(objects[i].valid());
    const auto described = objects[i].ReadMessage();
    ASSERT_TRUE(described);
    ASSERT_EQ((*described)["type"], 5);
  }
  Bytes strings(200000, 0x7f);
  strings.insert(strings.end(), 200000, 0xff);
  objects[0].SendFrame(strings);
  EXPECT_TRUE(objects[0].WaitClosed());
  EXPECT_EQ(Ask(objects[1], {{"type", 18}, {"metNumber", 0}})["retVal"], true);
  Bytes tags(200000, 0xc6);
  tags.push_back(0x00);
  control.SendFrame(tags);
  EXPECT_TRUE(control.WaitClosed());
  EXPECT_EQ(host.Wait(), 0);
  EXPECT_FALSE(fs::exists(dumps) && !fs::is_empty(dumps));
}

// A pipe directory that others may write, reached by a link, could hold
// anyone's stand-in for the platform: the host does not connect there.
TEST_F(ControlLoopTest, UnsafePipeDirectoryExitsWithOne) {
  ASSERT_EQ(::chmod(pipes_.c_str(), 0777), 0);
  const fs::path link = root_ / "pipes-link";
  fs::create_directory_symlink(pipes_, link);
  HostProcess host({"ctl", std::to_string(kLoopPipeNumber)}, {{"VESK_PIPE_DIR", link.string()}});
  EXPECT_EQ(host.Wait(), 1);
  EXPECT_FALSE(platform_->Accept("ctl", std::chrono::milliseconds(100)).valid());
}

// Run by hand, the host says on standard error why the control pipe did not
// open, with its path, and a name too long for a socket path is refused at
// once rather than retried for the connect limit.
TEST_F(ControlLoopTest, AControlPipeThatCannotOpenIsExplainedOnStandardError) {
  const std::string long_name(200, 'n');
  const struct {
    const char* name;
    std::string pipe;
    mode_t directory_mode;
    const char* reason;
  } cases[] = {
      {"pipe directory open to others", "ctl", 0755, "Unsafe pipe directory"},
      {"path too long for a socket", long_name, 0700, "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(pipes_.c_str(), c.directory_mode), 0);
    const std::string errors = (root_ / "stderr.txt").string();
    const auto start = std::chrono::steady_clock::now();
    HostProcess host({c.pipe, std::to_string(kLoopPipeNumber)}, Env(), false, errors);
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = pipes_ + "/" + std::to_string(kLoopPipeNumber) + "." + c.pipe + ".fifo";
    EXPECT_EQ(text.rfind("tessaly32: Cannot open pipe " + path + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

std::vector<fs::path> LogFiles(const fs::path& dir) {
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != "tessaly.txt") logs.push_back(entry.path());
  return logs;
}

TEST_F(ControlLoopTest, LogExistsExactlyWhenTheMarkerDoes) {
  for (bool marker : {false, true}) {
    SCOPED_TRACE(marker);
    fs::remove_all(root_ / "tmp");
    fs::create_directories(root_ / "tmp");
    if (marker) std::ofstream(root_ / "tmp" / "tessaly.txt") << "";
    std::unique_ptr<HostProcess> host;
    PeerConnection control = Start(host);
    EXPECT_EQ(Ask(control, {{"type", 35}}), json({{"type", 36}, {"result", true}, {"count", 0}}));
    control.SendMessage({{"type", 12}});
    EXPECT_EQ(host->Wait(), 0);
    const auto logs = LogFiles(root_ / "tmp");
    if (!marker) {
      EXPECT_TRUE(logs.empty());
      continue;
    }
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].filename(), "tessaly.txt." + std::to_string(host->pid()));
    std::ifstream in(logs[0]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto has = [&](const std::string& l) {
      return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(has("Begin connecting..."));
    EXPECT_TRUE(has("Count: 1"));
    EXPECT_TRUE(has("Working..."));
    EXPECT_TRUE(has(R"({"type":35})"));
    EXPECT_TRUE(has(R"({"count":0,"result":true,"type":36})"));
    EXPECT_TRUE(has(R"({"type":12})"));
    struct stat st;
    ASSERT_EQ(::stat(logs[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

}  // namespace
}  // namespace tessaly
