// The control loop's side of object creation, with sites that stay alive.

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "tessaly/control_loop.h"
#include "tessaly/host_state.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::FakePlatform;
using testing::PeerConnection;

// Where a created object's handling throws, as an allocation that fails would.
enum class Throws { kNowhere, kCreatingTheSite, kSettingTheLocale, kConnecting, kStartingTheThread };

// Stands in for a real site: it records what the loop tells it and fails or throws where the test
// asks. It keeps liveObjects itself, one up when built and one down when destroyed, so the count
// reply shows whether the loop still holds an object.
class RecordingSite : public IAddInSite {
 public:
  explicit RecordingSite(bool connects, Throws throws = Throws::kNowhere) : connects_(connects), throws_(throws) {
    ++host_state().liveObjects;
  }
  ~RecordingSite() override { --host_state().liveObjects; }
  void setLogPath(const std::string& base) override { calls.push_back("log:" + base); }
  // The throw comes before the assignment, so the site exists but has no locale yet when the loop
  // has to drop it.
  void setLocale(const std::u16string& locale) override {
    if (throws_ == Throws::kSettingTheLocale) throw std::bad_alloc();
    this->locale = locale;
  }
  void setLanguageCode(const std::u16string& code) override { language = code; }
  bool connectData(const std::string& name) override {
    if (throws_ == Throws::kConnecting) throw std::bad_alloc();
    // Only calls whose order matters to the tests go into this list; the locale and the language
    // are kept as plain values.
    calls.push_back("connect:" + name);
    return connects_;
  }
  std::vector<std::string> calls;
  std::u16string locale, language;

 private:
  bool connects_;
  Throws throws_;
};

// Keeps every started object, so its site counts as live.
class RecordingHosting : public IObjectHosting {
 public:
  std::shared_ptr<IAddInSite> CreateSite() override {
    if (throws == Throws::kCreatingTheSite) throw std::bad_alloc();
    // The site copies both settings here, so changing them on the hosting later affects only sites
    // made afterwards.
    auto site = std::make_shared<RecordingSite>(connects, throws);
    // This record is weak, so it does not keep a site alive: expired() then tells that the loop
    // let go of it.
    sites.push_back(site);
    return site;
  }
  bool StartObjectThread(ObjectThreadArgs args) override {
    // Thrown before the arguments are stored, so the by-value args, and the site reference in
    // them, go away as the call unwinds.
    if (throws == Throws::kStartingTheThread) throw std::bad_alloc();
    started.push_back(std::move(args));
    return true;
  }
  // Stays 0 even with objects started, so a count of 1 in a reply cannot come from here.
  std::int32_t RunningThreads() const override { return 0; }

  bool connects = true;
  Throws throws = Throws::kNowhere;
  std::vector<std::weak_ptr<RecordingSite>> sites;
  std::vector<ObjectThreadArgs> started;
};

// The class name holds a non-ASCII letter, which makes its conversion to UTF-16 part of what is
// tested.
json CreateMessage(const std::string& channel) {
  return {{"type", 4},        {"cls_name", "Sc\u00e4nner"}, {"name", "n"},
          {"locale", "de_DE"}, {"langCode", "de"},          {"channel", channel},
          {"channelCB", "cb1"}, {"addntype", 2}};
}

// Runs the real loop on its own thread, with the test as the platform at the other end. The tests
// look at hosting_ after a reply has come, when the loop is done with the messages before it.
class ControlLoopSitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = (std::filesystem::current_path() / "site-pipes").string();
    ::setenv("VESK_PIPE_DIR", dir.c_str(), 1);
    platform_ = std::make_unique<FakePlatform>(dir, 9);
    platform_->Listen("ctl");
    ASSERT_TRUE(channel_.Connect("ctl"));
    peer_ = platform_->Accept("ctl");
    // Set before the thread starts, so the loop finds the path from its first message on.
    host_state().componentPath = NAMED_ADDIN_PATH;
    loop_thread_ = std::thread([this] { loop_.Run(); });
  }
  void TearDown() override {
    peer_.Close();
    // Closing the peer ends the loop, so the join returns; the shared path is cleared only once
    // nothing on that thread can read it.
    loop_thread_.join();
    host_state().componentPath.clear();
    ::unsetenv("VESK_PIPE_DIR");
  }

  json Ask(const json& request) {
    peer_.SendMessage(request);
    auto reply = peer_.ReadMessage();
    EXPECT_TRUE(reply) << request;
    return reply ? *reply : json();
  }

  std::unique_ptr<FakePlatform> platform_;
  // The same pipe number, 9, as the platform gets in SetUp.
  MsgReadWriter channel_{9};
  PeerConnection peer_;
  RecordingHosting hosting_;
  // Declared after the channel and the hosting because it is built from both, and so destroyed
  // before them.
  ControlLoop loop_{channel_, hosting_, "/logs/host.log"};
  std::thread loop_thread_;
};

TEST_F(ControlLoopSitesTest, CreatedObjectGetsItsArguments) {
  peer_.SendMessage(CreateMessage("obj1"));
  // The count reply shows the message was served, with no reply of its own.
  EXPECT_EQ(Ask({{"type", 35}}), json({{"type", 36}, {"result", true}, {"count", 1}}));
  ASSERT_EQ(hosting_.started.size(), 1u);
  const ObjectThreadArgs& args = hosting_.started[0];
  EXPECT_EQ(args.className, u"Sc\u00e4nner");
  EXPECT_EQ(args.addInType, 2);
  const std::string path = NAMED_ADDIN_PATH;
  EXPECT_EQ(args.componentPath, std::u16string(path.begin(), path.end()));  // ASCII build path
  EXPECT_EQ(args.callbackChannel, "cb1");
  // The cast holds because CreateSite makes no other kind of site.
  auto* site = static_cast<RecordingSite*>(args.site.get());
  EXPECT_EQ(site->calls, (std::vector<std::string>{"log:/logs/host.log", "connect:obj1"}));
  EXPECT_EQ(site->locale, u"de_DE");
  EXPECT_EQ(site->language, u"de");
}

TEST_F(ControlLoopSitesTest, PathIsKeptWhileObjectsLive) {
  peer_.SendMessage(CreateMessage("obj1"));
  // The object started above still holds its site, so the new path is refused with retVal false.
  EXPECT_EQ(Ask({{"type", 33}, {"path", PLAIN_ADDIN_PATH}}),
            json({{"type", 34}, {"retVal", false}}));
  // The probe still reads the old library.
  EXPECT_EQ(Ask({{"type", 37}, {"addntype", 2}}),
            json({{"type", 38}, {"classes_name", "Scanner|Dr\u00fccker"}, {"ConnType", 2},
                  {"result", true}}));
}

TEST_F(ControlLoopSitesTest, FailedDataConnectionDropsTheObject) {
  hosting_.connects = false;
  peer_.SendMessage(CreateMessage("obj1"));
  EXPECT_EQ(Ask({{"type", 35}}), json({{"type", 36}, {"result", true}, {"count", 0}}));
  EXPECT_TRUE(hosting_.started.empty());
  // One expired entry means that a site was created and then dropped, not that creation was
  // skipped.
  ASSERT_EQ(hosting_.sites.size(), 1u);
  EXPECT_TRUE(hosting_.sites[0].expired());
}

// Out of memory anywhere in creating an object drops that object only: the
// loop answers the next message, and nothing of the object is left alive.
TEST_F(ControlLoopSitesTest, AnObjectWhoseCreationThrowsIsDroppedAndTheLoopGoesOn) {
  for (Throws where : {Throws::kCreatingTheSite, Throws::kSettingTheLocale, Throws::kConnecting,
                       Throws::kStartingTheThread}) {
    hosting_.throws = where;
    peer_.SendMessage(CreateMessage("obj1"));
    EXPECT_EQ(Ask({{"type", 35}}), json({{"type", 36}, {"result", true}, {"count", 0}})) << static_cast<int>(where);
    EXPECT_TRUE(hosting_.started.empty());
    // The list grows over the rounds: the first throws before a site is recorded, the other three
    // add one each, so the last round checks three.
    for (const auto& site : hosting_.sites) EXPECT_TRUE(site.expired()) << static_cast<int>(where);
  }
  // And the next object, with memory back, is created as ever.
  hosting_.throws = Throws::kNowhere;
  peer_.SendMessage(CreateMessage("obj2"));
  // A count of exactly 1 also shows that the four failed rounds left nothing behind in
  // liveObjects.
  EXPECT_EQ(Ask({{"type", 35}}), json({{"type", 36}, {"result", true}, {"count", 1}}));
}

}  // namespace
}  // namespace tessaly
