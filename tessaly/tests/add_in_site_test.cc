// The data-pipe protocol and the callbacks of a hosted object, against a
// scripted adapter, with the platform's side on real local sockets.

#include <filesystem>
#include <functional>
#include <limits>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "tessaly/add_in_site.h"
#include "tessaly/host_state.h"
#include "tessaly/lib_exception.h"
#include "tessaly/message_codec.h"
#include "tessaly/msg_read_writer.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::FakePlatform;
using testing::PeerConnection;

// Methods are named "m<i>"/"M<i>" with i parameters (at most 2), properties
// "p<i>"/"P<i>". Method 1 fails; method 8 returns a text as long as the
// frame cap; a method with number 9 throws.
class ScriptedAdapter final : public IAdapterContext {
 public:
  // The counts are reported exactly as given, even -1. The flag may be null; otherwise it must
  // outlive the adapter, because destroy() writes through it.
  ScriptedAdapter(std::int32_t methods, std::int32_t props, bool* destroyed)
      : methods_(methods), props_(props), destroyed_(destroyed) {}
  void attachSite(AddInSite* site) override { site_ = site; }
  bool load(const std::u16string&, const std::u16string&) override { return loaded_ = true; }
  bool isLoaded() const override { return loaded_; }
  void setLocale(const std::u16string&) override {}
  void setLanguageCode(const std::u16string&) override {}
  std::int32_t getVersion() override { return 1234; }
  void getExtensionName(std::u16string& name) override { name = u"Ext"; }
  // Release only marks the object as unloaded. The adapter itself lives on until destroy(), which
  // lets the tests tell the two steps apart.
  void release() override { loaded_ = false; }
  // The flag is set before the delete because the member pointer is gone afterwards. The adapter
  // must have been made with new, and nobody may touch it after this call.
  void destroy() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
    delete this;
  }
  std::int32_t getPropertyCount() override { return props_; }
  // For a number out of range the caller's text stays untouched, which is how the request for
  // property 7 ends with an empty name and a false result.
  void getPropertyName(std::int32_t n, std::int32_t alias, std::u16string& name) override {
    if (n >= 0 && n < props_) name = (alias == 0 ? u"p" : u"P") + num(n);
  }
  bool isPropertyReadable(std::int32_t n) override { return n == 0; }
  bool isPropertyWritable(std::int32_t n) override { return n == 0; }
  std::int32_t findProperty(const std::u16string& name) override { return name == u"p0" ? 0 : -1; }
  std::int32_t getMethodCount() override { return methods_; }
  // One method, chosen by skipAlias1, can be made to lack its second name; its first name is still
  // given.
  void getMethodName(std::int32_t n, std::int32_t alias, std::u16string& name) override {
    if (n >= 0 && n < methods_ && !(n == skipAlias1 && alias == 1))
      name = (alias == 0 ? u"m" : u"M") + num(n);
  }
  // Methods 0 to 2 take as many parameters as their number says, later ones take none.
  std::int32_t getParamCount(std::int32_t m) override { return m < 3 ? m : 0; }
  // Only the second parameter of method 2 has a default, 5.
  bool getParamDefaultValue(std::int32_t m, std::int32_t p, json& value) override {
    if (m == 2 && p == 1) {
      value = 5;
      return true;
    }
    return false;
  }
  bool hasReturnValue(std::int32_t m) override { return m != 1; }
  std::int32_t findMethod(const std::u16string& name) override { return name == u"m2" ? 2 : -1; }
  bool getPropertyValue(std::int32_t n, json& value) override {
    if (n != 0) return false;
    value = property_;
    return true;
  }
  bool setPropertyValue(std::int32_t n, const json& value) override {
    if (n != 0) return false;
    property_ = value;
    return true;
  }
  bool invokeMethod(std::int32_t m, json& params, json& result) override {
    // The hook runs before the method number is looked at, so it also fires for calls that then
    // fail or throw. It needs attachSite() to have been called, as it gets the site by reference.
    if (onCall) onCall(*site_);
    if (m == 9) throw lib_exception("scripted failure", 77);
    if (m == 1) return false;
    if (m == 8) {
      // The text alone fills a frame, so the reply around it, with its other fields, cannot fit.
      result = std::string(kMaxFrameLength, 'x');
      return true;
    }
    // Integers go up by one and other kinds stay as they are, so [1, 2] comes back as [2, 3]. The
    // change shows that the reply carries the adapter's array and not the one from the request.
    for (auto& p : params)
      if (p.is_number_integer()) p = p.get<int>() + 1;
    result = "r" + std::to_string(m);
    return true;
  }

  // Set through the tune function of Start(), before the object's thread exists, so no lock is
  // needed.
  std::function<void(AddInSite&)> onCall;
  std::int32_t skipAlias1 = -1;

 private:
  // Decimal digits are ASCII, so widening each char gives valid UTF-16.
  static std::u16string num(std::int32_t n) {
    std::u16string out;
    for (char c : std::to_string(n)) out += static_cast<char16_t>(c);
    return out;
  }
  std::int32_t methods_, props_;
  bool* destroyed_;
  AddInSite* site_ = nullptr;
  bool loaded_ = false;
  json property_ = 0;
};

// The test thread plays the platform on data_, while thread_ runs the object's loop. Host state
// and the environment variable belong to the whole process, so SetUp() sets them for each test and
// TearDown() puts the application type back and removes the variable.
class AddInSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is static and also numbers the pipes, so no two tests share a directory and
    // repeated starts in one test do not share a pipe name.
    dir_ = (std::filesystem::current_path() / ("pipes" + std::to_string(++runs_))).string();
    ::setenv("VESK_PIPE_DIR", dir_.c_str(), 1);
    platform_ = std::make_unique<FakePlatform>(dir_, 5);
    host_state().pipeNumber = 5;
    host_state().setAppType(3);  // no callback pipe unless a test asks for one
  }
  void TearDown() override {
    // Closing the pipe is what ends the object's loop, so it has to come before the join, which
    // would otherwise wait for ever. Tests that have joined already leave the thread not joinable.
    data_.Close();
    if (thread_.joinable()) thread_.join();
    host_state().setAppType(0);
    ::unsetenv("VESK_PIPE_DIR");
  }

  // Starts an object served by its own thread; returns its description reply.
  json Start(std::int32_t methods, std::int32_t props,
             std::function<void(ScriptedAdapter&)> tune = {}) {
    // The counts and the tune function are captured by copy, because the factory is kept in the
    // site and may run after Start() has returned. The fixture is reached through this, so it must
    // outlive the object, which the join in TearDown() sees to.
    auto site = std::make_shared<AddInSite>([=, this](std::int32_t) {
      auto* a = new ScriptedAdapter(methods, props, &destroyed_);
      if (tune) tune(*a);
      return a;
    });
    const std::string pipe = "data" + std::to_string(++runs_);
    // The platform has to listen before the site connects, and it accepts afterwards.
    platform_->Listen(pipe);
    EXPECT_TRUE(site->connectData(pipe));
    data_ = platform_->Accept(pipe);
    // Read now, because the site pointer is moved into the arguments below and is null afterwards.
    clsId_ = site->clsId();
    ObjectThreadArgs args;
    args.site = std::move(site);
    args.className = u"Obj";
    args.addInType = 2;
    args.callbackChannel = "cb";
    thread_ = std::thread(AddInSite::RunObjectThread, std::move(args));
    // The object sends its description without being asked. It is taken here, so that the first
    // Ask() reads the reply to its own request.
    auto reply = data_.ReadMessage();
    return reply ? *reply : json();
  }

  // Pairs one request with the next message on the pipe, so it suits only requests that get a
  // reply. If none comes, the check fails and a null value is returned, which lets the test go on.
  json Ask(const json& request) {
    data_.SendMessage(request);
    auto reply = data_.ReadMessage();
    EXPECT_TRUE(reply) << request;
    return reply ? *reply : json();
  }

  static int runs_;
  std::string dir_;
  std::unique_ptr<FakePlatform> platform_;
  PeerConnection data_;
  std::thread thread_;
  std::uint64_t clsId_ = 0;
  bool destroyed_ = false;
};
int AddInSiteTest::runs_ = 0;

// The limit lies on the sum of methods and properties: 1000 + 999 = 1999 entries are all
// described, while 1000 + 1000 = 2000 gives none and turns AutoFill off. A negative count does the
// same. The raw counts nMethods and nProps are reported in each case.
TEST_F(AddInSiteTest, DescriptionUpToTheLimit) {
  struct Case {
    std::int32_t methods, props;
    bool autoFill;
    std::size_t described;
  } cases[] = {{1000, 999, true, 1999}, {1000, 1000, false, 0}, {-1, 0, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.methods + c.props);
    const json reply = Start(c.methods, c.props);
    ASSERT_EQ(reply["type"], 5);
    ASSERT_TRUE(reply.contains("AddnInfo")) << reply;
    EXPECT_EQ(reply["cls_id"], clsId_);
    EXPECT_EQ(reply["version"], 1234);
    const json& info = reply["AddnInfo"];
    EXPECT_EQ(info["AutoFill"], c.autoFill) << c.methods + c.props;
    EXPECT_EQ(info["nMethods"], c.methods);
    EXPECT_EQ(info["nProps"], c.props);
    EXPECT_EQ(info["methods"].size() + info["properties"].size(), c.described);
    EXPECT_EQ(info["nMethodsActual"].get<std::size_t>() + info["nPropsActual"].get<std::size_t>(),
              c.described);
    EXPECT_EQ(info["registerExtension"], "Ext");
    // The loop starts a new object each time, and assigning to a std::thread that is still
    // joinable would end the process. The join also makes sure that the object is gone before the
    // flag is read.
    data_.Close();
    thread_.join();
    EXPECT_TRUE(destroyed_);
    // Without the reset, the next round would pass on the flag of this one.
    destroyed_ = false;
  }
}

TEST_F(AddInSiteTest, DescriptionEntries) {
  const json info = Start(3, 1, [](ScriptedAdapter& a) { a.skipAlias1 = 1; })["AddnInfo"];
  // Method 1 lacks its second name: it is left out and the cache is partial.
  EXPECT_EQ(info["nMethodsActual"], 2);
  EXPECT_EQ(info["AutoFill"], false);
  EXPECT_EQ(info["methods"][0], json::parse(R"({"methodName": ["m0", "M0"], "methodNum": 0,
      "hasRetVal": true, "nParams": 0, "params": []})"));
  // Entries are packed, so the position in the array is not the method number: with method 1 left
  // out, method 2 stands at index 1 and is known by its methodNum.
  EXPECT_EQ(info["methods"][1], json::parse(R"({"methodName": ["m2", "M2"], "methodNum": 2,
      "hasRetVal": true, "nParams": 2,
      "params": [{"num": 0, "hasDefVal": false}, {"num": 1, "hasDefVal": true}]})"));
  EXPECT_EQ(info["properties"], json::parse(R"([{"propNumber": 0, "propName": ["p0", "P0"],
      "redable": true, "writable": true}])"));
  EXPECT_EQ(info["buf_dept"], 0);
}

// The cases run in order against one object, and the order matters: the write of "v" to property 0
// is what the read after it returns. Each reply has the type of its request plus one. A name that
// is not found is no error: the result is true and the number is -1.
TEST_F(AddInSiteTest, RequestsAndReplies) {
  Start(3, 1);
  const json id = clsId_;
  struct Case {
    const char* request;
    const char* reply;  // "cls_id" added
  } cases[] = {
      {R"({"type": 2, "metNumber": 2, "params": [1, 2]})",
       R"({"type": 3, "metNumber": 2, "hasRetVal": true, "result": true, "params": [2, 3], "retVal": "r2"})"},
      {R"({"type": 2, "metNumber": 1, "params": [1]})",
       R"({"type": 3, "metNumber": 1, "hasRetVal": false, "result": false, "params": [1], "retVal": {}})"},
      {R"({"type": 6, "propNumber": 0, "value": "v"})",
       R"({"type": 7, "propNumber": 0, "value": "v", "result": true})"},
      {R"({"type": 8, "propNumber": 0})", R"({"type": 9, "propNumber": 0, "value": "v", "result": true})"},
      {R"({"type": 8, "propNumber": 3})", R"({"type": 9, "propNumber": 3, "value": {}, "result": false})"},
      {R"({"type": 18, "metNumber": 1})", R"({"type": 19, "metNumber": 1, "result": true, "retVal": false})"},
      {R"({"type": 20, "propNumber": 0, "alias": 1})",
       R"({"type": 21, "params": {"type": 20, "propNumber": 0, "alias": 1, "result": true}, "propName": "P0"})"},
      {R"({"type": 20, "propNumber": 7, "alias": 0})",
       R"({"type": 21, "params": {"type": 20, "propNumber": 7, "alias": 0, "result": false}, "propName": ""})"},
      {R"({"type": 22, "metNumber": 2, "alias": 0})",
       R"({"type": 23, "metNumber": 2, "alias": 0, "result": true, "method": "m2"})"},
      {R"({"type": 24, "property": "nope"})", R"({"type": 25, "property": "nope", "result": true, "propNumber": -1})"},
      {R"({"type": 26, "method": "m2"})", R"({"type": 27, "method": "m2", "result": true, "metNumber": 2})"},
      {R"({"type": 28, "metNumber": 2, "paramPos": 1})",
       R"({"type": 29, "metNumber": 2, "paramPos": 1, "result": true, "retVal": 5})"},
      {R"({"type": 4})", nullptr},
  };
  for (const Case& c : cases) {
    const json reply = Ask(json::parse(c.request));
    // The description was checked in detail elsewhere, so only the type counts here.
    if (c.reply == nullptr) {
      EXPECT_EQ(reply["type"], 5);
      continue;
    }
    json want = json::parse(c.reply);
    // The identifier is known only at run time, so it cannot stand in the table's texts.
    want["cls_id"] = id;
    EXPECT_EQ(reply, want) << c.request;
  }
}

// Large values travel through the request, the adapter's copy and the reply
// byte for byte, calls of different sizes in turn; a failed call answers
// with the parameters as they came, whatever the adapter did to its copy.
TEST_F(AddInSiteTest, LargeParametersComeBackExactly) {
  Start(3, 1);
  const json big = json::binary(testing::PatternBytes((1u << 20) + 7, 1));
  const json bigger = json::binary(testing::PatternBytes(3u << 20, 2));
  const json text = testing::PatternText(1u << 20);
  const struct {
    const char* name;
    std::int32_t method;
    json params, handedBack;  // null handedBack: a failed call
  } cases[] = {
      {"1 MiB binary and 1 MiB text", 2, {big, text}, {big, text}},
      {"small after large", 2, {7, json::binary({1, 2, 3})}, {8, json::binary({1, 2, 3})}},
      {"3 MiB binary", 2, {bigger, 1}, {bigger, 2}},
      {"failed call", 1, {big, 5}, nullptr},
      {"text after binary", 2, {text, -1}, {text, 0}},
      {"nothing", 0, json::array(), json::array()},
  };
  // All calls go to one object, so a buffer left over from a longer message would show up in the
  // shorter one that follows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = Ask({{"type", 2}, {"metNumber", c.method}, {"params", c.params}});
    // For the failed call the expected parameters are those of the request, and the return value
    // is an empty object.
    const bool ok = !c.handedBack.is_null();
    json want = {{"type", 3},
                 {"cls_id", clsId_},
                 {"metNumber", c.method},
                 {"hasRetVal", c.method != 1},
                 {"result", ok},
                 {"params", ok ? c.handedBack : c.params},
                 {"retVal", ok ? json("r" + std::to_string(c.method)) : json::object()}};
    // A plain comparison with a shortened dump, because EXPECT_EQ would print both values with
    // their megabytes of data.
    EXPECT_TRUE(reply == want) << reply.dump().substr(0, 200);
  }
}

TEST_F(AddInSiteTest, ErrorRepliesCarryThePendingNumber) {
  Start(10, 1);
  // The error number has 32 bits and the identifier 64, so only the low half is expected.
  const auto low = static_cast<std::int32_t>(clsId_);
  auto error = [&](std::int32_t num, const char* text) {
    return json{{"type", 11}, {"cls_id", clsId_}, {"error_num", num}, {"error_descr", text}};
  };
  // Nothing pending: the object's own number.
  EXPECT_EQ(Ask({{"type", 5}}), error(low, "Invalid operation"));
  // An adapter failure answers the request; the object goes on serving.
  EXPECT_EQ(Ask({{"type", 2}, {"metNumber", 9}, {"params", json::array()}}),
            error(1, "scripted failure"));
  // A successful call leaves 1 pending as well. The first error reply after it carries the 1 and
  // uses it up, so the second one falls back to the object's number. Reading a property leaves 2
  // instead.
  Ask({{"type", 2}, {"metNumber", 0}, {"params", json::array()}});
  EXPECT_EQ(Ask({{"type", 5}}), error(1, "Invalid operation"));
  EXPECT_EQ(Ask({{"type", 5}}), error(low, "Invalid operation"));
  Ask({{"type", 8}, {"propNumber", 0}});
  EXPECT_EQ(Ask({{"type", 5}}), error(2, "Invalid operation"));
  // Missing keys, wrong kinds and no type at all.
  for (const char* bad : {R"({"type": 2, "params": []})", R"({"type": 2, "metNumber": "x", "params": []})",
                          R"({"type": 2, "metNumber": 0, "params": 3})", R"({"type": 6, "propNumber": 0})",
                          R"({"type": 24, "property": 1})", R"({"type": 20, "propNumber": 0})",
                          R"({"type": 22, "metNumber": 4294967296, "alias": 0})", R"({"kind": 2})"}) {
    // The error number is not compared, only the kind of reply and its text. The method number
    // 4294967296 is 2^32: cut to 32 bits it would be 0, a method that exists, so it has to be
    // refused and not truncated.
    const json reply = Ask(json::parse(bad));
    EXPECT_EQ(reply["type"], 11) << bad;
    EXPECT_EQ(reply["error_descr"], "Invalid arguments") << bad;
  }
}

// A "type" is read as the control loop reads it: an integer or a truncated
// float within 32 signed bits. Anything else is a malformed request, never a
// cast out of range.
TEST_F(AddInSiteTest, RequestTypesOutsideInt32AreInvalidArguments) {
  Start(3, 1);
  const struct {
    const char* name;
    json type;
    const char* reply;  // "type" of the reply, or the error text of a type-11 one
  } cases[] = {
      {"1e300", 1e300, "Invalid arguments"},
      {"-1e300", -1e300, "Invalid arguments"},
      {"infinity", std::numeric_limits<double>::infinity(), "Invalid arguments"},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), "Invalid arguments"},
      {"2^31 as a float", 2147483648.0, "Invalid arguments"},
      {"2^40", std::int64_t{1} << 40, "Invalid arguments"},
      {"-2^31 - 1", -(std::int64_t{1} << 31) - 1, "Invalid arguments"},
      {"2^63", std::uint64_t{1} << 63, "Invalid arguments"},
      {"4.9 is 4", 4.9, nullptr},
      {"-0.5 is 0", -0.5, "Invalid operation"},
  };
  // Truncation comes first and the type is looked up afterwards: 4.9 becomes 4 and gets a
  // description, while -0.5 becomes 0, a valid integer that names no request, hence the other
  // error text. 2147483648.0 is one above the largest 32-bit value and is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = Ask({{"type", c.type}});
    if (c.reply == nullptr) {
      EXPECT_EQ(reply["type"], 5);
      continue;
    }
    EXPECT_EQ(reply["type"], 11);
    EXPECT_EQ(reply["error_descr"], c.reply);
  }
}

// A reply over the frame cap cannot go out; the platform, which waits for
// one, gets the error reply naming why, and the object goes on serving.
TEST_F(AddInSiteTest, ReplyTooLongForAFrameGetsAnErrorReply) {
  Start(9, 0);
  data_.SendMessage({{"type", 2}, {"metNumber", 8}, {"params", json::array()}});
  // The longer wait leaves time for a reply of frame size to be built and refused before the short
  // one is sent.
  const auto reply = data_.ReadMessage(std::chrono::seconds(60));
  ASSERT_TRUE(reply) << "no reply at all";
  EXPECT_EQ((*reply)["type"], 11);
  // The 1 is the number left pending by the method call, as for an adapter failure.
  EXPECT_EQ((*reply)["error_num"], 1);
  const std::string text = (*reply)["error_descr"];
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(text.rfind("Reply not sent: Frame too long: ", 0), 0u) << text;
  EXPECT_EQ(Ask({{"type", 18}, {"metNumber", 8}})["retVal"], true);
}

// A waiting callback whose message did not go out returns at once: no answer
// can come to it.
TEST_F(AddInSiteTest, WaitingCallbackThatCannotSendDoesNotWait) {
  AddInSite site;
  platform_->Listen("unsent");
  ASSERT_TRUE(site.connectData("unsent"));
  PeerConnection peer = platform_->Accept("unsent");
  // Wraps a 0 in kMaxMessageDepth + 1 arrays. Read() sends the current value along with the name,
  // so the message is nested too deeply to be encoded. Moving each level into the next avoids
  // copying the whole nest every time.
  json deep = 0;
  for (std::size_t i = 0; i < kMaxMessageDepth + 1; ++i) {
    json outer = json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  auto result = std::async(std::launch::async, [&] { return site.Read(u"n", deep); });
  // A bounded wait turns a callback that hangs into a failed check instead of a test that never
  // ends.
  const bool returned = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the callback waits for an answer to nothing";
  peer.Close();  // lets a waiting read end
  EXPECT_FALSE(result.get());
}

TEST_F(AddInSiteTest, ReleaseThenRequestsGetErrors) {
  Start(3, 1);
  // A 39 that survives reassembly has no reply: the next reply is that of
  // the describe request.
  data_.SendMessage({{"type", 39}, {"count", 1}, {"num", 1}, {"chunk", R"({"type": 39})"}});
  EXPECT_EQ(Ask({{"type", 4}})["type"], 5);
  EXPECT_EQ(Ask({{"type", 10}}), json({{"type", 12}, {"cls_id", clsId_}, {"retVal", json::object()}}));
  for (const char* after : {R"({"type": 2, "metNumber": 0, "params": []})", R"({"type": 8, "propNumber": 0})",
                            R"({"type": 26, "method": "m2"})"}) {
    // The released object keeps its pipe and its thread: each request still gets one reply, an
    // error with this text.
    const json reply = Ask(json::parse(after));
    EXPECT_EQ(reply["type"], 11) << after;
    EXPECT_EQ(reply["error_descr"], "The add-in object is released");
  }
  // A second release is answered like the first.
  EXPECT_EQ(Ask({{"type", 10}})["type"], 12);
  // Release has not destroyed the adapter. That happens only once the pipe is closed and the
  // object's thread has ended.
  EXPECT_FALSE(destroyed_);
  data_.Close();
  thread_.join();
  EXPECT_TRUE(destroyed_);
}

TEST_F(AddInSiteTest, CreationFailureIsOneMessage) {
  // A factory that returns null stands for an object that could not be made. The platform then
  // gets one short message without an identifier, and the pipe closes.
  auto site = std::make_shared<AddInSite>([](std::int32_t) { return nullptr; });
  platform_->Listen("data");
  ASSERT_TRUE(site->connectData("data"));
  data_ = platform_->Accept("data");
  ObjectThreadArgs args;
  args.site = std::move(site);
  args.addInType = 1;
  thread_ = std::thread(AddInSite::RunObjectThread, std::move(args));
  EXPECT_EQ(data_.ReadMessage(), json({{"type", 5}, {"retVal", false}}));
  EXPECT_TRUE(data_.WaitClosed());
}

TEST_F(AddInSiteTest, IdentifiersGrow) {
  // The first site is gone before the second is made, so this also shows that an identifier is not
  // reused. It holds only while nothing else creates a site in between.
  const std::uint64_t first = AddInSite().clsId();
  EXPECT_EQ(AddInSite().clsId(), first + 1);
}

// Each callback with and without a data pipe, answered true, false or not
// at all (the platform closes the pipe).
TEST_F(AddInSiteTest, CallbacksTable) {
  // The values index the results array of each case, so their order must match the order of the
  // entries there.
  enum Answer { kTrue, kFalse, kNone };
  struct Case {
    const char* name;
    std::function<json(AddInSite&)> call;
    int type;  // 0: nothing is sent
    // Null means that the message must have no "params" key at all, which differs from an empty
    // array.
    json params;
    bool waits;
    json results[3];  // by Answer
    json withoutPipe;
  };
  const json v = json::array({"n", 1});
  const Case cases[] = {
      {"AddError", [](AddInSite& s) { return json(s.AddError(3, u"src", u"d", -4)); }, 60,
       json::array({3, "src", "d", -4}), true, {true, false, false}, false},
      {"Read",
       [](AddInSite& s) {
         // The old value goes out in the message and shows what comes back: an answer replaces it
         // with 7 even when its result is false, and without an answer it stays "old".
         json value = "old";
         const bool ok = s.Read(u"n", value);
         return json::array({ok, value});
       },
       62, json::array({"n", "old"}), true,
       {json::array({true, 7}), json::array({false, 7}), json::array({false, "old"})},
       json::array({false, "old"})},
      {"Write", [](AddInSite& s) { return json(s.Write(u"n", 1)); }, 64, v, false,
       {true, true, true}, false},
      {"RegisterProfileAs", [](AddInSite& s) { return json(s.RegisterProfileAs(u"p")); }, 66,
       json::array({"p"}), true, {true, false, false}, false},
      {"SetEventBufferDepth",
       [](AddInSite& s) { return json::array({s.SetEventBufferDepth(5), s.eventBufferDepth()}); },
       68, json::array({5}), true,
       {json::array({true, 5}), json::array({false, 5}), json::array({false, 5})},
       json::array({true, 5})},
      {"GetEventBufferDepth", [](AddInSite& s) { return json(s.GetEventBufferDepth()); }, 70,
       nullptr, true, {9, 0, 0}, 0},
      {"CleanEventBuffer",
       [](AddInSite& s) {
         // The call returns nothing, so a null value stands in for its result in the table.
         s.CleanEventBuffer();
         return json();
       },
       72, nullptr, false, {nullptr, nullptr, nullptr}, nullptr},
      {"SetStatusLine", [](AddInSite& s) { return json(s.SetStatusLine(u"st")); }, 73,
       json::array({"st"}), false, {true, true, true}, true},
      {"ResetStatusLine",
       [](AddInSite& s) {
         s.ResetStatusLine();
         return json();
       },
       74, nullptr, false, {nullptr, nullptr, nullptr}, nullptr},
      {"showAlert", [](AddInSite& s) { return json(s.showAlert(u"al")); }, 75,
       json::array({"al"}), true, {true, false, false}, false},
      {"askConfirmation",
       [](AddInSite& s) {
         // Here the answer is the boolean "result" of the message, and the 7 sent as "value" is
         // ignored. Without a reply the old text stays.
         json answer = "old";
         const bool ok = s.askConfirmation(u"q", answer);
         return json::array({ok, answer});
       },
       77, json::array({"q"}), true,
       {json::array({true, true}), json::array({false, false}), json::array({false, "old"})},
       json::array({false, "old"})},
  };
  for (const Case& c : cases) {
    {
      // A site that was never connected must return at once with its fallback value. For the
      // status line that is true, and the event buffer depth is remembered even so.
      AddInSite alone;
      EXPECT_EQ(c.call(alone), c.withoutPipe) << c.name;
    }
    for (Answer answer : {kTrue, kFalse, kNone}) {
      SCOPED_TRACE(std::string(c.name) + " answer " + std::to_string(answer));
      AddInSite site;
      const std::string pipe = "cb" + std::to_string(++runs_);
      platform_->Listen(pipe);
      ASSERT_TRUE(site.connectData(pipe));
      PeerConnection peer = platform_->Accept(pipe);
      // The call runs on its own thread, because a waiting callback returns only after this thread
      // has read the message and answered it or closed the pipe.
      auto result = std::async(std::launch::async, [&] { return c.call(site); });
      const auto sent = peer.ReadMessage();
      ASSERT_TRUE(sent);
      json want = {{"type", c.type}, {"cls_id", site.clsId()}};
      if (!c.params.is_null()) want["params"] = c.params;
      EXPECT_EQ(*sent, want);
      // One answer serves all waiting callbacks, as it carries "result", "value" and "len"
      // together and each takes what it needs. The others get nothing back, so their three
      // expected results are equal.
      if (c.waits) {
        if (answer == kNone)
          peer.Close();
        else
          peer.SendMessage({{"type", 0}, {"result", answer == kTrue}, {"value", 7}, {"len", 9}});
      }
      EXPECT_EQ(result.get(), c.results[answer]);
    }
  }
}

TEST_F(AddInSiteTest, ExternalEventsGoOnTheCallbackPipeUntilRelease) {
  // SetUp() chose a type without a callback pipe, so this has to be changed before Start().
  // TearDown() sets the same 0 again.
  host_state().setAppType(0);
  // The name is the callback channel that Start() passes to the object, and the platform must
  // listen on it before the object connects.
  platform_->Listen("cb");
  Start(1, 0, [](ScriptedAdapter& a) {
    a.onCall = [](AddInSite& s) { s.ExternalEvent(u"src", u"msg", u"d\u00e4ta"); };
  });
  PeerConnection cb = platform_->Accept("cb");
  ASSERT_TRUE(cb.valid());
  // Calling method 0 fires the hook, which sends the event on the other pipe. The reply is read
  // here, so the data pipe stays in step.
  Ask({{"type", 2}, {"metNumber", 0}, {"params", json::array()}});
  auto event = cb.ReadMessage();
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, json({{"type", 13}, {"cls_id", clsId_}, {"params", {"src", "msg", "d\u00e4ta"}}}));
  // The release is still answered on the data pipe, while the callback pipe closes without waiting
  // for the object to end.
  Ask({{"type", 10}});
  EXPECT_TRUE(cb.WaitClosed());
}

}  // namespace
}  // namespace tessaly
