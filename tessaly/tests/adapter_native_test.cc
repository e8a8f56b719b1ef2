// The native adapter in this process with the test add-in libraries built
// from tests/addins/native_full.cc.

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "tessaly/adapter_native.h"
#include "tessaly/add_in_site.h"
#include "tessaly/host_state.h"
#include "vesk/utf/utf8_to_utf16_converter.h"

namespace tessaly {
namespace {

using nlohmann::json;

// Drives AdapterNative against add-in libraries named by path macros and checks what a caller sees
// of loading, descriptions, calls, release and the callbacks into the host. The wrapper below ends
// its adapter through destroy(), not delete. Tests that need a live object load it with Load(),
// whose locale and language show up in the text that Trace() reads back. The last test attaches a
// site connected to a fake platform and runs each callback on a second thread, because the test's
// own thread has to answer as the platform.
struct Adapter {
  Adapter() : a(new AdapterNative()) {}
  ~Adapter() { a->destroy(); }
  AdapterNative* a;
};

// Locale and language are set before load(), because the traces read straight after loading
// already contain them. Both are needed: most variants record locale=de_DE, but one records
// language=de instead.
bool Load(AdapterNative& a, const char* path) {
  a.setLocale(u"de_DE");
  a.setLanguageCode(u"de");
  return a.load(u"Full", vesk::utf8_to_utf16(path));
}

// Property 1 of the test add-in holds the text of its setup steps. A value that is not a string
// becomes "", which matches no expected trace, so the caller's comparison fails instead of get()
// throwing.
std::string Trace(AdapterNative& a) {
  json v;
  EXPECT_TRUE(a.getPropertyValue(1, v));
  return v.is_string() ? v.get<std::string>() : "";
}

// The trace is compared as a whole, so it fixes the order of the setup steps as well as their
// presence: init, then locale or language, then memory. One variant skips init and still loads. A
// null trace marks the library whose load must fail.
TEST(AdapterNative, CapabilityVariants) {
  struct Case {
    const char* path;
    bool loads;
    const char* trace;
  } cases[] = {
      {FULL_ADDIN_PATH, true, "init;locale=de_DE;memory;"},
      {CAPS_NONE_ADDIN_PATH, true, "locale=de_DE;memory;"},
      {CAPS2_ADDIN_PATH, true, "init;locale=de_DE;memory;"},
      {CAPS3_ADDIN_PATH, true, "init;language=de;memory;"},
      {FAILINIT_ADDIN_PATH, false, nullptr},
  };
  for (const Case& c : cases) {
    Adapter ad;
    EXPECT_EQ(Load(*ad.a, c.path), c.loads) << c.path;
    // Besides skipping an object that never loaded, this keeps a null pointer out of the
    // comparison with std::string below, which would be undefined.
    if (c.trace != nullptr) {
      EXPECT_TRUE(ad.a->isLoaded());
      EXPECT_EQ(Trace(*ad.a), c.trace) << c.path;
    }
  }
}

// A true result of load() does not mean that there is an object: an unknown class and a library
// without the entry point both give true, and only isLoaded() tells. Of the three cases, only the
// empty path makes load() itself fail.
TEST(AdapterNative, NoObjectWithoutTheClassOrEntryPoint) {
  Adapter missing_class;
  EXPECT_TRUE(missing_class.a->load(u"Other", vesk::utf8_to_utf16(FULL_ADDIN_PATH)));
  EXPECT_FALSE(missing_class.a->isLoaded());
  Adapter no_entry;
  EXPECT_TRUE(no_entry.a->load(u"Full", vesk::utf8_to_utf16(NAMED_ADDIN_PATH)));
  EXPECT_FALSE(no_entry.a->isLoaded());
  Adapter no_path;
  EXPECT_FALSE(no_path.a->load(u"Full", u""));
}

TEST(AdapterNative, ReleaseFreesTheLibraryOnlyWithDestroyObject) {
  for (const auto& [path, stays] : {std::pair{FULL_ADDIN_PATH, false}, {NODESTROY_ADDIN_PATH, true}}) {
    Adapter ad;
    ASSERT_TRUE(Load(*ad.a, path));
    ad.a->release();
    EXPECT_FALSE(ad.a->isLoaded());
    // RTLD_NOLOAD loads nothing and returns a handle only if the library is still in the process,
    // so it works as a probe. Anything else in the process that held the same library open would
    // make it succeed too.
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(handle != nullptr, stays) << path;
    // A successful probe adds a reference of its own, which has to be given back.
    if (handle != nullptr) ::dlclose(handle);
    // Nothing is left to ask: an error, not a crash.
    json params = json::array();
    json result;
    EXPECT_THROW(ad.a->invokeMethod(0, params, result), std::exception);
  }
}

TEST(AdapterNative, DescribesAndCalls) {
  Adapter ad;
  ASSERT_TRUE(Load(*ad.a, FULL_ADDIN_PATH));
  // The preset text shows whether a call wrote the name. Further down, method 99 does not exist,
  // so the name of method 4 from the call before must still be there.
  std::u16string name = u"unchanged";
  ad.a->getExtensionName(name);
  EXPECT_EQ(name, u"TestExt");
  ad.a->getMethodName(4, 1, name);
  EXPECT_EQ(name, u"F\u00fcllen");
  ad.a->getMethodName(99, 0, name);
  EXPECT_EQ(name, u"F\u00fcllen");
  EXPECT_EQ(ad.a->getVersion(), 2000);
  EXPECT_EQ(ad.a->findMethod(u"Join"), 1);

  struct Case {
    std::int32_t method;
    json params;
    bool ok;
    json paramsAfter, result;
  } cases[] = {
      // Defaults fill what the call leaves out; the array handed back is whole.
      {0, json::array({5}), true, json::array({5, 10}), 15},
      {0, 5, true, json::array({5, 10}), 15},
      {1, json::array({"ab"}), true, json::array({"ab"}), "ab!"},
      {4, json::array({21}), true, json::array({42, 2, "three"}), nullptr},
      {5, json::array({json{{"binary", json::binary({1, 2, 3})}}}), true,
       json::array({json{{"binary", json::binary({1, 2, 3})}}}), 3},
      // An empty object fills nothing: the add-in sees the empty default.
      {1, json::object(), false, json::array({json::object()}), json::object()},
  };
  for (const Case& c : cases) {
    // The call gets a copy because invokeMethod() changes the array in place: method 0 with [5]
    // leaves [5, 10] and returns 15. A bare 5 gives the same array as [5].
    json params = c.params;
    json result = nullptr;
    EXPECT_EQ(ad.a->invokeMethod(c.method, params, result), c.ok) << c.method << c.params;
    EXPECT_EQ(params, c.paramsAfter) << c.method << c.params;
    // After a failed call only the parameters are compared; the result in that table row is not
    // looked at.
    if (c.ok) {
      EXPECT_EQ(result, c.result) << c.method;
    }
  }
  json params = json::array();
  json result;
  // A negative method number throws, while a negative property number below only returns false.
  EXPECT_THROW(ad.a->invokeMethod(-1, params, result), std::exception);

  json value;
  EXPECT_TRUE(ad.a->setPropertyValue(0, 17));
  EXPECT_TRUE(ad.a->getPropertyValue(0, value));
  EXPECT_EQ(value, 17);
  EXPECT_FALSE(ad.a->setPropertyValue(1, "x"));
  EXPECT_FALSE(ad.a->setPropertyValue(-1, 1));
  // A failed read must leave the caller's value as it was.
  value = "kept";
  EXPECT_FALSE(ad.a->getPropertyValue(-1, value));
  EXPECT_EQ(value, "kept");
  EXPECT_TRUE(ad.a->getParamDefaultValue(4, 2, value));
  EXPECT_EQ(value, "three");
  EXPECT_FALSE(ad.a->getParamDefaultValue(4, 0, value));
}

TEST(AdapterNative, HostInterfacesWithoutASite) {
  Adapter ad;
  AdapterNative& a = *ad.a;
  void* block = nullptr;
  ASSERT_TRUE(a.allocateMemory(&block, 10));
  const auto* bytes = static_cast<const unsigned char*>(block);
  // The loop reads 12 bytes although 10 were asked for, so it relies on allocateMemory() handing
  // out at least two more and zeroing those as well.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], 0) << i;
  a.freeMemory(&block);
  EXPECT_EQ(block, nullptr);
  EXPECT_FALSE(a.allocateMemory(nullptr, 10));
  a.freeMemory(nullptr);

  EXPECT_EQ(a.getInterface(3), nullptr);
  // dynamic_cast gives null both for a null pointer and for an object of another interface, so
  // each of these lines checks that the number leads to the right interface.
  EXPECT_NE(dynamic_cast<IMsgBoxN*>(a.getInterface(kMsgBox)), nullptr);
  EXPECT_NE(dynamic_cast<IPlatformInfoN*>(a.getInterface(kPlatformInfo)), nullptr);
  EXPECT_NE(dynamic_cast<IAttachedInfoN*>(a.getInterface(kAttachedInfo)), nullptr);
  EXPECT_EQ(a.attachedInfo(), 0);
  EXPECT_EQ(a.platformInfo(), nullptr);

  // Starting from 5 shows that Read() resets the error number even when it fails for want of a
  // site.
  std::int32_t error = 5;
  EXPECT_FALSE(a.Read(u"n", nullptr, &error, nullptr));
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(a.Read(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(a.AddError(1, nullptr, nullptr, 0));
  EXPECT_FALSE(a.ExternalEvent(nullptr, nullptr, nullptr));
  EXPECT_FALSE(a.SetStatusLine(nullptr));
  EXPECT_EQ(a.GetEventBufferDepth(), 0);
  EXPECT_FALSE(a.askConfirmation(u"q", nullptr));
}

// A failure inside a callback stays in the host: the add-in, which may be
// built without exceptions, gets the callback's failure value, and the
// object's log gets the reason.
TEST(AdapterNative, CallbackFailuresNeverReachTheAddIn) {
  const std::string dir = (std::filesystem::current_path() / "callback-pipes").string();
  ::setenv("VESK_PIPE_DIR", dir.c_str(), 1);
  testing::FakePlatform platform(dir, 6);
  // The site's pipes are found by this number, so it has to equal the one given to the fake
  // platform.
  host_state().pipeNumber = 6;
  static const char16_t lone[] = {u'a', 0xD800, 0};  // a surrogate without its pair
  NativeValue lone_text{};
  lone_text.type = kNativeWideText;
  lone_text.value.wide.text = const_cast<char16_t*>(lone);
  lone_text.value.wide.length = 2;
  // Read into a record holding 5, then what the add-in sees afterwards.
  auto read = [](AdapterNative& a) {
    // The record and the error number start with recognisable values, so the returned array shows
    // which of them the callback touched. After a refused number the 5 is still there and only the
    // error has gone from 3 to 0.
    NativeValue v{};
    v.type = kNativeI4;
    v.value.i32 = 5;
    std::int32_t error = 3;
    const bool ok = a.Read(u"n", &v, &error, nullptr);
    return json::array({ok, v.type, v.value.i32, error});
  };
  const json read_failed = json::array({false, kNativeI4, 5, 0});
  const struct {
    const char* name;
    std::function<json(AdapterNative&)> call;
    json answer;  // the platform's answer to the message sent; null: nothing is sent
    json failure;
    const char* logged;
  } cases[] = {
      {"AddError", [](AdapterNative& a) { return json(a.AddError(1, lone, u"d", 0)); }, nullptr,
       false, "AddError: Invalid UTF-16"},
      {"Read of a number beyond 32 bits", read, {{"result", true}, {"value", std::int64_t{1} << 40}},
       read_failed, "Read: Invalid arguments"},
      // Refused by the decoder: the add-in gets no answer, and the empty value.
      {"Read of a text that is not UTF-8", read, {{"result", true}, {"value", "a\xff"}},
       json::array({false, kNativeEmpty, 0, 0}),
       "CBOR: invalid UTF-8 in the text string ending at byte 18"},
      {"Write of a lone surrogate",
       [&](AdapterNative& a) { return json(a.Write(u"n", &lone_text)); }, nullptr, false,
       "Write: Invalid UTF-16"},
      {"RegisterProfileAs", [](AdapterNative& a) { return json(a.RegisterProfileAs(lone)); },
       nullptr, false, "RegisterProfileAs: Invalid UTF-16"},
      {"ExternalEvent", [](AdapterNative& a) { return json(a.ExternalEvent(u"s", lone, u"d")); },
       nullptr, false, "ExternalEvent: Invalid UTF-16"},
      {"SetStatusLine", [](AdapterNative& a) { return json(a.SetStatusLine(lone)); }, nullptr,
       false, "SetStatusLine: Invalid UTF-16"},
      {"showAlert", [](AdapterNative& a) { return json(a.showAlert(lone)); }, nullptr, false,
       "showAlert: Invalid UTF-16"},
      {"askConfirmation",
       [](AdapterNative& a) {
         NativeValue answer{};
         return json(a.askConfirmation(lone, &answer));
       },
       nullptr, false, "askConfirmation: Invalid UTF-16"},
      {"platformInfo of a version that is not UTF-8",
       [](AdapterNative& a) {
         // The host state is shared by the whole process, so the version is emptied again before
         // the next case or test can see it.
         host_state().setAppVersion("8.\xff");
         const bool none = a.platformInfo() == nullptr;
         host_state().setAppVersion("");
         return json(none);
       },
       nullptr, true, "platformInfo: Invalid UTF-8"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddInSite site;
    site.setLogPath((std::filesystem::current_path() / "callbacks.log").string());
    const std::string pipe = "cb" + std::to_string(++run);
    platform.Listen(pipe);
    ASSERT_TRUE(site.connectData(pipe));
    testing::PeerConnection peer = platform.Accept(pipe);
    // Declared after the site, so it is destroyed first and never outlives the site whose address
    // it is given.
    Adapter ad;
    ad.a->attachSite(&site);
    // A callback that waits for an answer would block this thread, which has to send that answer.
    auto result = std::async(std::launch::async, [&] { return c.call(*ad.a); });
    if (!c.answer.is_null()) {
      ASSERT_TRUE(peer.ReadMessage());
      peer.SendMessage(c.answer);
    }
    json got;
    // get() rethrows whatever left the callback on the other thread, so this is the check that
    // nothing did.
    EXPECT_NO_THROW(got = result.get());
    EXPECT_EQ(got, c.failure);
    std::vector<std::string> lines;
    std::ifstream log(site.logPath());
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.logged), lines.end()) << lines.size();
  }
  ::unsetenv("VESK_PIPE_DIR");
}

}  // namespace
}  // namespace tessaly
