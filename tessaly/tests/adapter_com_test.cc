// The COM adapter: its dispatch table, its callbacks with and without a site
// (the platform's side on real local sockets), and the test COM server of
// tests/addins/com_server.cc found through the test registry file.

#include "tessaly/adapter_com.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "platform/com/com_runtime.h"
#include "tessaly/add_in_site.h"
#include "tessaly/host_state.h"
#include "tessaly/lib_exception.h"
#include "tessaly/probe_component.h"
#include "tessaly/variant_convert.h"

namespace tessaly {
namespace {

using nlohmann::json;
using testing::FakePlatform;
using testing::PeerConnection;

// Widens byte by byte, which is right for ASCII only: a character of two UTF-8 bytes would become
// two wrong units.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The adapter as the site holds it; ended by destroy().
struct ComAdapter {
  // Members are initialised in the order of their declaration, so context is set before it is cast
  // for a. The adapter is ended through destroy() and not deleted here.
  ComAdapter() : context(AdapterCOM::create()), a(static_cast<AdapterCOM*>(context)) {}
  ~ComAdapter() { context->destroy(); }
  ComAdapter(const ComAdapter&) = delete;
  ComAdapter& operator=(const ComAdapter&) = delete;
  IAdapterContext* context;
  AdapterCOM* a;
};

// Clears its VARIANT at the end of the scope, also when a failed ASSERT leaves the test early.
// Copying is ruled out because two copies would free the same text or array.
struct Arg {
  Arg() { VariantInit(&v); }
  ~Arg() { VariantClear(&v); }
  Arg(const Arg&) = delete;
  VARIANT v;
};

// Overwrites v without clearing it, so v must hold nothing that needs freeing. The new BSTR
// belongs to v.
void setText(VARIANT& v, const char16_t* text) {
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
}

void setInt(VARIANT& v, std::int32_t n) {
  v.vt = VT_I4;
  v.lVal = n;
}

void clearAll(std::vector<VARIANT>& args) {
  for (VARIANT& v : args) VariantClear(&v);
}

// Calls a table operation by name with arguments given first to last, and
// clears them after.
HRESULT InvokeByName(IDispatch& d, const char16_t* name, std::vector<VARIANT> args,
                     VARIANT* result = nullptr, std::uint32_t* argError = nullptr) {
  // Clears the arguments on each way out, including the early return for an unknown name. This is
  // why callers can build texts in place and forget them.
  struct Clear {
    std::vector<VARIANT>& args;
    ~Clear() { clearAll(args); }
  } clear{args};
  // GetIDsOfNames takes pointers to writable text, so the literal is copied first.
  std::u16string copy = name;
  OLECHAR* names[] = {copy.data()};
  DISPID id = 0;
  const HRESULT hr = d.GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  // DISPPARAMS lists arguments last to first: a call with ("p", 5) is passed as {5, "p"}. The
  // reversed vector holds shallow copies that share the texts, so only args is cleared; clearing
  // both would free each text twice.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
  return d.Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, argError);
}

VARIANT textArg(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  setText(v, text);
  return v;
}

VARIANT intArg(std::int32_t n) {
  VARIANT v;
  VariantInit(&v);
  setInt(v, n);
  return v;
}

VARIANT realArg(double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}

// Lives on the test's stack, so AddRef and Release keep no count and its lifetime is that of the
// scope. AddError copies the texts, so they can be checked after the call whatever becomes of
// info.
class RecordingErrorLog final : public IErrorLog {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  HRESULT AddError(LPCOLESTR name, EXCEPINFO* info) override {
    names.emplace_back(name);
    sources.emplace_back(info->bstrSource, SysStringLen(info->bstrSource));
    descriptions.emplace_back(info->bstrDescription, SysStringLen(info->bstrDescription));
    return S_OK;
  }
  std::vector<std::u16string> names, sources, descriptions;
};

// Points the COM lookup at the test registry file for each test and, through ConnectedSite, joins
// a site to a platform played by the test. The environment variables are removed afterwards, so
// the next test starts without them.
class AdapterComTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SONARO_COM_REGISTRY", TEST_COM_REGISTRY, 1); }
  void TearDown() override {
    data_.Close();
    site_.reset();
    ::unsetenv("SONARO_COM_REGISTRY");
    ::unsetenv("VESK_PIPE_DIR");
  }

  // A site whose data pipe the test answers as the platform; it has no
  // adapter of its own.
  AddInSite& ConnectedSite(bool withCallbacks = false) {
    // The counter is static because gtest builds a new fixture for each test. Each connection thus
    // gets a directory of its own, com-pipes1, com-pipes2 and so on, and the sockets of two tests
    // do not meet.
    const std::string dir =
        (std::filesystem::current_path() / ("com-pipes" + std::to_string(++runs_))).string();
    ::setenv("VESK_PIPE_DIR", dir.c_str(), 1);
    platform_ = std::make_unique<FakePlatform>(dir, 7);
    // Has to be the number given to FakePlatform above, since the site's channels are made with
    // it.
    host_state().pipeNumber = 7;
    site_ = std::make_unique<AddInSite>([](std::int32_t) { return nullptr; });
    // Listening comes before connectData, so there is a socket to connect to, and Accept comes
    // after it. In this order one thread can play both sides.
    platform_->Listen("data");
    EXPECT_TRUE(site_->connectData("data"));
    data_ = platform_->Accept("data");
    if (withCallbacks) {
      platform_->Listen("cb");
      EXPECT_TRUE(site_->connectCallback("cb"));
      callbacks_ = platform_->Accept("cb");
    }
    return *site_;
  }

  // Answers the site's next callback with `reply`; the future holds what
  // the site sent.
  std::future<std::optional<json>> Answer(json reply) {
    // The adapter waits inside its callback for the reply, so reading and answering need a thread
    // of their own. std::launch::async makes it start now; a deferred task would run only at
    // get(), after the call that depends on it. The reply is captured by value because the task
    // outlives this function's argument. When no message comes, nothing is sent and the future
    // holds an empty optional.
    return std::async(std::launch::async, [this, reply] {
      auto message = data_.ReadMessage();
      if (message) data_.SendMessage(reply);
      return message;
    });
  }

  static int runs_;
  std::unique_ptr<FakePlatform> platform_;
  std::unique_ptr<AddInSite> site_;
  PeerConnection data_, callbacks_;
};
int AdapterComTest::runs_ = 0;

TEST_F(AdapterComTest, InterfaceMapAndModuleLock) {
  // The lock count belongs to the whole module, so the test compares with its value at the start
  // and does not assume 0.
  const std::int32_t before = atl::this_module().GetLockCount();
  {
    ComAdapter ad;
    EXPECT_EQ(atl::this_module().GetLockCount(), before + 1);
    const IID answered[] = {IAdapterCOM::iid,     IDispatch::iid,       IAsyncEvent::iid,
                            IStatusLine::iid,     IPropertyProfile::iid, IContext::iid,
                            IErrorLog::iid,       IExtWndsSupport::iid, IMsgBox::iid,
                            IPlatformInfo::iid,   IAttachedInfo::iid,   IUnknown::iid};
    for (const IID& iid : answered) {
      void* p = nullptr;
      EXPECT_EQ(static_cast<IAdapterCOM*>(ad.a)->QueryInterface(iid, &p), S_OK) << com::format_guid(iid);
      ASSERT_NE(p, nullptr);
      // QueryInterface hands out a counted reference, so each one is given back. The cast works
      // for each of the interfaces because a COM interface begins with the IUnknown methods.
      static_cast<IUnknown*>(p)->Release();
    }
    void* p = nullptr;
    EXPECT_EQ(static_cast<IAdapterCOM*>(ad.a)->QueryInterface(IClassFactory::iid, &p), E_NOINTERFACE);
    // IInitDone is what an add-in offers to the adapter, so the adapter itself must not answer to
    // it.
    EXPECT_EQ(static_cast<IAdapterCOM*>(ad.a)->QueryInterface(IInitDone::iid, &p), E_NOINTERFACE);
  }
  EXPECT_EQ(atl::this_module().GetLockCount(), before);
}

TEST_F(AdapterComTest, GetIDsOfNames) {
  ComAdapter ad;
  // The first rows check that case does not matter. ExternalEvents has one letter more than the
  // operation ExternalEvent and must not match by its beginning, and the last row must not be
  // folded to Read.
  struct Case {
    const char16_t* name;
    DISPID id;
  } cases[] = {{u"setpropval", 17}, {u"SETSTATUSLINE", 10}, {u"AppDispatch", 1},
               {u"addError", 5},    {u"Call", 15},          {u"ExternalEvents", -1},
               {u"", -1},           {u"Re\u00e4d", -1}};
  for (const Case& c : cases) {
    std::u16string name = c.name;
    OLECHAR* names[] = {name.data()};
    // Starts at a value that no row expects, so an id that is not written fails the comparison.
    DISPID id = 99;
    EXPECT_EQ(ad.a->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), c.id == -1 ? DISP_E_UNKNOWNNAME : S_OK);
    EXPECT_EQ(id, c.id);
  }
  // One unknown name among known ones: every name still gets its id.
  std::u16string a = u"Read", b = u"nothing", c = u"Write";
  OLECHAR* names[] = {a.data(), b.data(), c.data()};
  DISPID ids[3] = {};
  EXPECT_EQ(ad.a->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], -1);
  EXPECT_EQ(ids[2], 4);
  EXPECT_EQ(ad.a->GetIDsOfNames(GUID_NULL, names, 3, 0, nullptr), E_POINTER);
  std::uint32_t count = 5;
  EXPECT_EQ(ad.a->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ad.a->GetTypeInfo(0, 0, nullptr), E_FAIL);
}

TEST_F(AdapterComTest, InvokeRefusals) {
  ComAdapter ad;
  // Makes withNamed a call whose single argument is a named one: both counts in it are 1.
  DISPID named = 0;
  VARIANT arg = intArg(1);
  DISPPARAMS withNamed{&arg, &named, 1, 1};
  // The flags count as well as the id: 8 is refused as a property but reaches its callback as a
  // method in a later row. 0 and 18 lie just outside the ids 1 and 17 that the name test finds.
  struct Case {
    DISPID id;
    std::uint16_t flags;
    DISPPARAMS* params;
    HRESULT hr;
  } cases[] = {
      {1, DISPATCH_METHOD, nullptr, DISP_E_MEMBERNOTFOUND},
      {8, DISPATCH_PROPERTYGET, nullptr, DISP_E_MEMBERNOTFOUND},
      {18, DISPATCH_METHOD, nullptr, DISP_E_MEMBERNOTFOUND},
      {0, DISPATCH_METHOD, nullptr, DISP_E_MEMBERNOTFOUND},
      {6, DISPATCH_METHOD, &withNamed, DISP_E_NONAMEDARGS},
      {12, DISPATCH_METHOD, nullptr, E_NOTIMPL},
      {13, DISPATCH_METHOD, nullptr, E_NOTIMPL},
      {14, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, E_NOTIMPL},
      // No site: the callbacks fail.
      {8, DISPATCH_METHOD, nullptr, E_FAIL},
      {11, DISPATCH_METHOD, nullptr, E_FAIL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ad.a->Invoke(c.id, GUID_NULL, 0, c.flags, c.params, nullptr, nullptr, nullptr), c.hr)
        << c.id;
  }
  // The depth goes back through a by-reference argument; anything else is
  // refused rather than written through.
  std::uint32_t argError = 9;
  std::vector<VARIANT> plain = {intArg(4)};
  EXPECT_EQ(InvokeByName(*ad.a, u"GetEventBufferDepth", plain, nullptr, &argError),
            DISP_E_TYPEMISMATCH);
  // The position of the refused argument; a 9 here would mean it was never written.
  EXPECT_EQ(argError, 0u);
  VARIANT nullRef;
  VariantInit(&nullRef);
  nullRef.vt = VT_BYREF | VT_I4;
  EXPECT_EQ(InvokeByName(*ad.a, u"GetEventBufferDepth", {nullRef}), DISP_E_TYPEMISMATCH);
}

TEST_F(AdapterComTest, CallbacksWithoutASite) {
  ComAdapter ad;
  AdapterCOM& a = *ad.a;
  std::int32_t depth = 3;
  VARIANT v;
  VariantInit(&v);
  // Starts as a non-null pointer, so the check for nullptr below proves that platformInfo resets
  // it even when it fails.
  AppInfoRecord* info = reinterpret_cast<AppInfoRecord*>(&v);
  RecordingErrorLog log;
  EXCEPINFO e{};
  const HRESULT results[] = {
      a.SetEventBufferDepth(1), a.GetEventBufferDepth(&depth), a.ExternalEvent(nullptr, nullptr, nullptr),
      a.CleanEventBuffer(),     a.SetStatusLine(nullptr),      a.ResetStatusLine(),
      a.Read(u"x", &v, &log),   a.Write(u"x", &v),             a.RegisterProfileAs(nullptr),
      a.getPropVal(nullptr, &v), a.setPropVal(nullptr, &v),    a.AddError(u"x", &e),
      a.platformInfo(&info),
  };
  for (HRESULT hr : results) EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(info, nullptr);
  // A failed GetEventBufferDepth must leave the caller's variable alone, so the 3 from above is
  // still there.
  EXPECT_EQ(depth, 3);
  // A read that fails for want of a site is not entered in the error log; a read the platform
  // refuses is, as ReadRefusedWithAnErrorLog shows.
  EXPECT_TRUE(log.names.empty());
  EXPECT_EQ(a.askConfirmation(nullptr, &v), E_NOTIMPL);
  EXPECT_EQ(a.showAlert(nullptr), E_NOTIMPL);
  EXPECT_EQ(a.GetAppMainFrame(&depth), E_NOTIMPL);
  // Null pointers are looked for before the site: with both missing, the answer is E_POINTER and
  // not E_FAIL.
  EXPECT_EQ(a.GetEventBufferDepth(nullptr), E_POINTER);
  EXPECT_EQ(a.AddError(u"x", nullptr), E_POINTER);
  EXPECT_EQ(a.platformInfo(nullptr), E_POINTER);
  EXPECT_EQ(a.attachedInfo(nullptr), E_POINTER);
  EXPECT_EQ(a.attachedInfo(&depth), S_OK);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(a.call(nullptr, nullptr, nullptr), E_FAIL);  // no add-in
}

TEST_F(AdapterComTest, AddErrorArgumentConversions) {
  ComAdapter ad;
  ad.a->attachSite(&ConnectedSite());
  // argError counts from the first argument as written here, not by its place in the reversed
  // DISPPARAMS: "twelve" in front gives 0, "x" at the end gives 3. 99 is the starting value and
  // means that no position was reported.
  struct Case {
    std::vector<VARIANT> args;  // first to last
    HRESULT hr;
    std::uint32_t argError;
    json params;  // of the message sent; null when none is sent
    bool accepted;
  };
  // Number arguments are converted, so "12" is sent as 12 and 3.0 as 3. 70000 is a number but
  // still refused, as it does not fit in 16 bits. In the second row the conversion succeeds and
  // the platform says no, hence E_FAIL with no argument position.
  Case cases[] = {
      {{textArg(u"12"), textArg(u"Src"), textArg(u"Descr"), intArg(7)}, S_OK, 99,
       json::array({12, "Src", "Descr", 7}), true},
      {{realArg(3.0), textArg(u"S"), textArg(u""), textArg(u"-5")}, E_FAIL, 99,
       json::array({3, "S", "", -5}), false},
      {{textArg(u"twelve"), textArg(u"S"), textArg(u"D"), intArg(1)}, DISP_E_TYPEMISMATCH, 0, nullptr, false},
      {{intArg(70000), textArg(u"S"), textArg(u"D"), intArg(1)}, DISP_E_TYPEMISMATCH, 0, nullptr, false},
      {{intArg(1), textArg(u"S"), textArg(u"D"), textArg(u"x")}, DISP_E_TYPEMISMATCH, 3, nullptr, false},
      // Texts pass unconverted, so a number where a text is due is refused.
      {{intArg(1), intArg(2), textArg(u"D"), intArg(1)}, DISP_E_TYPEMISMATCH, 1, nullptr, false},
      // Missing arguments stay empty.
      {{intArg(4)}, S_OK, 99, json::array({4, "", "", 0}), true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    std::uint32_t argError = 99;
    std::future<std::optional<json>> sent;
    // The answering task has to be running before the call that waits for it. Rows that send
    // nothing get no task, since it would sit in ReadMessage for a message that never comes.
    if (!c.params.is_null()) sent = Answer({{"type", 61}, {"result", c.accepted}});
    // Moving the arguments hands their texts to InvokeByName, which clears them; the case keeps
    // none to free.
    EXPECT_EQ(InvokeByName(*ad.a, u"AddError", std::move(c.args), nullptr, &argError), c.hr);
    EXPECT_EQ(argError, c.argError);
    if (!c.params.is_null()) {
      const auto message = sent.get();
      ASSERT_TRUE(message);
      EXPECT_EQ((*message)["type"], 60);
      EXPECT_EQ((*message)["params"], c.params);
    }
  }
  // Nothing was sent for the refused calls.
  EXPECT_FALSE(data_.ReadMessage(std::chrono::milliseconds(50)));
}

TEST_F(AdapterComTest, ReadRefusedWithAnErrorLog) {
  ComAdapter ad;
  ad.a->attachSite(&ConnectedSite());
  RecordingErrorLog log;
  Arg value;
  auto sent = Answer({{"type", 63}, {"result", false}, {"value", "partial"}});
  EXPECT_EQ(ad.a->Read(u"Prop", &value.v, &log), E_FAIL);
  const auto message = sent.get();
  ASSERT_TRUE(message);
  EXPECT_EQ((*message)["type"], 62);
  EXPECT_EQ((*message)["params"][0], "Prop");
  // The answer is converted whatever the outcome.
  ASSERT_EQ(value.v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value.v.bstrVal), u"partial");
  ASSERT_EQ(log.names.size(), 1u);
  EXPECT_EQ(log.names[0], u"Prop");
  EXPECT_EQ(log.sources[0], u"Tq");
  EXPECT_EQ(log.descriptions[0], u"Fail to read property 'Prop'");

  // A long name is cut to fit the description's 200 units.
  const std::u16string longName(300, u'n');
  // The text from the previous answer is freed before Read writes to the same VARIANT.
  VariantClear(&value.v);
  sent = Answer({{"type", 63}, {"result", false}});
  EXPECT_EQ(ad.a->Read(longName.c_str(), &value.v, &log), E_FAIL);
  sent.get();
  ASSERT_EQ(log.descriptions.size(), 2u);
  // One of the 200 units is the terminator, which leaves 199: the 23 units checked below and 176
  // of the 300 letters. The closing quote is lost to the cut.
  EXPECT_EQ(log.descriptions[1].size(), 199u);
  EXPECT_EQ(log.descriptions[1].substr(0, 23), u"Fail to read property '");

  // Without a log a refused read answers S_OK; an accepted one gives its value.
  VariantClear(&value.v);
  sent = Answer({{"type", 63}, {"result", false}});
  EXPECT_EQ(ad.a->Read(u"Prop", &value.v, nullptr), S_OK);
  sent.get();
  VariantClear(&value.v);
  sent = Answer({{"type", 63}, {"result", true}, {"value", 42}});
  EXPECT_EQ(InvokeByName(*ad.a, u"Read", {textArg(u"Prop")}, &value.v), S_OK);
  sent.get();
  EXPECT_EQ(value.v.vt, VT_I4);
  EXPECT_EQ(value.v.lVal, 42);
  // Still the two entries from above: neither the read without a log nor the accepted one added
  // any.
  EXPECT_EQ(log.names.size(), 2u);
  // No answer is prepared, so a null value pointer has to be refused before anything is sent and
  // waited for.
  EXPECT_EQ(ad.a->Read(u"Prop", nullptr, &log), E_POINTER);
}

TEST_F(AdapterComTest, DispatchedCallbacksReachThePlatform) {
  ComAdapter ad;
  ad.a->attachSite(&ConnectedSite());
  std::int32_t depth = 0;
  VARIANT ref;
  VariantInit(&ref);
  // The argument carries the address of depth, and the 17 from the reply's "len" is written
  // through it.
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &depth;
  auto sent = Answer({{"type", 71}, {"result", true}, {"len", 17}});
  EXPECT_EQ(InvokeByName(*ad.a, u"GetEventBufferDepth", {ref}), S_OK);
  EXPECT_EQ((*sent.get())["type"], 70);
  EXPECT_EQ(depth, 17);

  sent = Answer({{"type", 67}, {"result", true}});
  EXPECT_EQ(InvokeByName(*ad.a, u"RegisterProfileAs", {textArg(u"prof")}), S_OK);
  EXPECT_EQ((*sent.get())["params"], json::array({"prof"}));

  // SetStatusLine, like setPropVal below, returns without waiting for a reply. Its message can
  // therefore be read afterwards on this same thread, with no Answer task.
  EXPECT_EQ(InvokeByName(*ad.a, u"SetStatusLine", {textArg(u"busy")}), S_OK);
  auto status = data_.ReadMessage();
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["type"], 73);
  EXPECT_EQ((*status)["params"], json::array({"busy"}));

  EXPECT_EQ(InvokeByName(*ad.a, u"setPropVal", {textArg(u"p"), intArg(5)}), S_OK);
  auto written = data_.ReadMessage();
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["type"], 64);
  EXPECT_EQ((*written)["params"], json::array({"p", 5}));

  Arg answer;
  sent = Answer({{"type", 77}, {"result", true}});
  BSTR question = SysAllocString(u"sure?");
  EXPECT_EQ(ad.a->askConfirmation(question, &answer.v), S_OK);
  // A BSTR passed in stays with the caller, so the test frees the question itself.
  SysFreeString(question);
  sent.get();
  EXPECT_EQ(answer.v.vt, VT_I4);  // booleans travel as numbers
  EXPECT_EQ(answer.v.lVal, 1);

  host_state().setAppVersion("8.3.1");
  AppInfoRecord* info = nullptr;
  ASSERT_EQ(ad.a->platformInfo(&info), S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::u16string(info->appVersion), u"8.3.1");
  ASSERT_NE(info->userAgent, nullptr);
  EXPECT_EQ(SysStringLen(info->userAgent), 0u);
  // The host state outlives this test, so the version is set back to empty for the tests that
  // follow.
  host_state().setAppVersion("");
}

// ---- with the test COM server

struct LoadedAdapter {
  // The locale and the language code are set before load, because load hands them to the add-in
  // while starting it.
  explicit LoadedAdapter(const char16_t* progId) {
    ad.a->setLocale(u"de_DE");
    ad.a->setLanguageCode(u"de");
    loaded = ad.a->load(progId, u"ignored");
  }
  // The outcome of the read is not returned, but a read that fails leaves value null, which does
  // not equal any text a test expects.
  json property(std::int32_t n) {
    json value;
    ad.a->getPropertyValue(n, value);
    return value;
  }
  ComAdapter ad;
  bool loaded = false;
};

TEST_F(AdapterComTest, LanguageCodeOrLocaleByWhatTheAddInOffers) {
  // Properties 0 and 1 of the test add-in give back the locale and the language code it received,
  // so an empty text shows that one was not handed over.
  struct Case {
    const char16_t* progId;
    std::int32_t version;
    json locale, language;
  } cases[] = {
      // Offered both: only the language code.
      {u"Tessaly.TestFull", 2000, "", "de"},
      // The version is element 0 converted to a number.
      {u"Tessaly.TestLocale", 1500, "de_DE", ""},
      // Without IInitDone nothing is handed over and there is no version.
      {u"Tessaly.TestNoInit", 0, "", ""},
  };
  for (const Case& c : cases) {
    LoadedAdapter l(c.progId);
    ASSERT_TRUE(l.loaded) << std::string(c.progId, c.progId + 10);
    EXPECT_TRUE(l.ad.a->isLoaded());
    EXPECT_EQ(l.ad.a->getVersion(), c.version);
    EXPECT_EQ(l.property(0), c.locale);
    EXPECT_EQ(l.property(1), c.language);
  }
  for (const char16_t* missing : {u"Tessaly.Unserved", u"Tessaly.Nothing", u""}) {
    LoadedAdapter l(missing);
    // A class that cannot be created is reported by false, not by an exception.
    EXPECT_FALSE(l.loaded);
    EXPECT_FALSE(l.ad.a->isLoaded());
  }
}

TEST_F(AdapterComTest, DescribesAndCallsTheAddIn) {
  LoadedAdapter l(u"Tessaly.TestFull");
  ASSERT_TRUE(l.loaded);
  AdapterCOM& a = *l.ad.a;
  // Starts with a text the add-in does not use, so the comparison proves that the name was
  // written.
  std::u16string name = u"unchanged";
  a.getExtensionName(name);
  EXPECT_EQ(name, u"ComTest");
  EXPECT_EQ(a.getMethodCount(), 3);
  EXPECT_EQ(a.getPropertyCount(), 4);
  a.getPropertyName(2, 1, name);
  EXPECT_EQ(name, u"Z\u00e4hler");
  EXPECT_EQ(a.findMethod(u"Summe"), 0);
  EXPECT_EQ(a.findProperty(u"nothing"), -1);
  EXPECT_EQ(a.getParamCount(0), 3);
  EXPECT_TRUE(a.hasReturnValue(0));
  EXPECT_FALSE(a.hasReturnValue(1));
  json value;
  EXPECT_TRUE(a.getParamDefaultValue(0, 2, value));
  EXPECT_EQ(value, 100);
  EXPECT_FALSE(a.getParamDefaultValue(0, 0, value));

  // Method 0 adds its three parameters and writes the sum over the first. Missing ones take their
  // defaults, 10 and 100: 5 gives 5 + 10 + 100 = 115, and "4" with 2 gives 4 + 2 + 100 = 106. A
  // bare 5 is treated like an array of one. A fourth argument has no parameter to go to and comes
  // back as {}. Method 2 fails in the add-in, which leaves the result as it was.
  struct Case {
    std::int32_t method;
    json params;
    bool ok;
    json paramsAfter, result;
  } cases[] = {
      // The array handed back has as many elements as were given.
      {0, json::array({5}), true, json::array({115}), 115},
      {0, 5, true, json::array({115}), 115},
      {0, json::array({1, 2, 3}), true, json::array({6, 2, 3}), 6},
      {0, json::array({"4", 2}), true, json::array({106, 2}), 106},
      {0, json::array({1, 2, 3, 4}), true, json::array({6, 2, 3, json::object()}), 6},
      {2, json::array(), false, json::array(), json::object()},
  };
  for (const Case& c : cases) {
    json params = c.params;
    json result = json::object();
    EXPECT_EQ(a.invokeMethod(c.method, params, result), c.ok) << c.params;
    EXPECT_EQ(params, c.paramsAfter) << c.params;
    EXPECT_EQ(result, c.result) << c.params;
  }
  json params = json::array();
  json result;
  // A try block instead of EXPECT_THROW, because the text is checked too; ADD_FAILURE is reached
  // only when the call returns.
  try {
    a.invokeMethod(-1, params, result);
    ADD_FAILURE();
  } catch (const lib_exception& e) {
    EXPECT_STREQ(e.what(), "Method not found");
  }

  EXPECT_TRUE(a.setPropertyValue(2, 5));
  EXPECT_TRUE(a.getPropertyValue(2, value));
  EXPECT_EQ(value, 5);
  // Here the add-in itself turns the value down, and that comes back as false. The refusals below
  // are raised by the adapter as exceptions.
  EXPECT_FALSE(a.setPropertyValue(2, "not a number"));
  // Each call is wrapped in a lambda so that one loop can check the text and the code of calls
  // with different signatures.
  struct Refusal {
    std::function<void()> call;
    const char* text;
  } refusals[] = {
      {[&] { a.getPropertyValue(3, value); }, "Property is not readable"},
      {[&] { a.setPropertyValue(0, 1); }, "Property is not writable"},
      // A failing look-up is the library error with code 0 and no text.
      {[&] { a.isPropertyReadable(9); }, ""},
      {[&] { a.getParamCount(7); }, ""},
      {[&] { a.getMethodName(7, 0, name); }, ""},
  };
  for (const Refusal& r : refusals) {
    try {
      r.call();
      ADD_FAILURE() << r.text;
    } catch (const lib_exception& e) {
      EXPECT_STREQ(e.what(), r.text);
      EXPECT_EQ(e.code(), 0);
    }
  }
}

TEST_F(AdapterComTest, ContextCallRunsTheAddInsOwnMethod) {
  LoadedAdapter l(u"Tessaly.TestFull");
  ASSERT_TRUE(l.loaded);
  AdapterCOM& a = *l.ad.a;
  Arg params, result;
  params.v.vt = VT_ARRAY | VT_VARIANT;
  params.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT one = intArg(1);
  const std::int32_t first = 0;
  // SafeArrayPutElement stores a copy, so one remains the test's own; as an integer it holds
  // nothing to free.
  SafeArrayPutElement(params.v.parray, &first, &one);
  BSTR sum = SysAllocString(u"Sum");
  EXPECT_EQ(a.call(sum, &params.v, &result.v), S_OK);
  EXPECT_EQ(result.v.vt, VT_I4);
  // One argument is given and the other two take their defaults: 1 + 10 + 100. The sum also
  // replaces the array's first element, which the next call starts from.
  EXPECT_EQ(result.v.lVal, 111);
  json after;
  safeArrayToArray(params.v.parray, after);
  EXPECT_EQ(after, json::array({111}));

  // Through the dispatch table the array comes by reference.
  VariantClear(&result.v);
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_VARIANT;
  // The reference leaves params as the owner: InvokeByName clears byRef twice below, and the array
  // must still be there afterwards.
  byRef.pvarVal = &params.v;
  // Method names are the add-in's own: matched as it matches them.
  EXPECT_EQ(InvokeByName(a, u"call", {textArg(u"summe"), byRef}, &result.v), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(InvokeByName(a, u"call", {textArg(u"Summe"), byRef}, &result.v), S_OK);
  // The array still holds the 111 of the first call, so the sum is 111 + 10 + 100.
  EXPECT_EQ(result.v.lVal, 221);
  safeArrayToArray(params.v.parray, after);
  EXPECT_EQ(after, json::array({221}));

  BSTR nothing = SysAllocString(u"Nothing");
  EXPECT_EQ(a.call(nothing, &params.v, &result.v), DISP_E_MEMBERNOTFOUND);
  SysFreeString(nothing);

  // An array record the add-in filled in itself, its indices past INT32_MAX:
  // refused whole, not read with its later elements lost.
  Arg hostile;
  hostile.v.vt = VT_ARRAY | VT_VARIANT;
  hostile.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  arrayToSafeArray(json::array({1, 2}), hostile.v.parray);
  // With two elements and this lower bound, the second index would be INT32_MAX + 1, which a
  // 32-bit index cannot express.
  hostile.v.parray->rgsabound[0].lLbound = INT32_MAX;
  VariantClear(&result.v);
  EXPECT_EQ(a.call(sum, &hostile.v, &result.v), DISP_E_BADINDEX);
  // result was cleared just before, so VT_EMPTY shows that the refused call wrote nothing to it.
  EXPECT_EQ(result.v.vt, VT_EMPTY);
  // The true bound is put back, so the same array can be passed again and later cleared. The sum
  // is 1 + 2 + 100, since the second argument now takes the place of the default 10.
  hostile.v.parray->rgsabound[0].lLbound = 0;
  EXPECT_EQ(a.call(sum, &hostile.v, &result.v), S_OK);
  EXPECT_EQ(result.v.lVal, 1 + 2 + 100);
  SysFreeString(sum);
}

TEST_F(AdapterComTest, AddInCallsBackThroughTheConnection) {
  AddInSite& site = ConnectedSite(true);
  LoadedAdapter l(u"Tessaly.TestFull");
  ASSERT_TRUE(l.loaded);
  // The add-in was loaded by an adapter of its own, so its callbacks reach the pipes only once the
  // connected site is attached.
  l.ad.a->attachSite(&site);
  json params = json::array();
  json result;
  // Method 1 raises an event through the callback pipe. The event is not answered, so it can be
  // read once the method has returned.
  EXPECT_TRUE(l.ad.a->invokeMethod(1, params, result));
  auto event = callbacks_.ReadMessage();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["type"], 13);
  EXPECT_EQ((*event)["params"], json::array({"TestSrc", "evt", "data"}));
  // Without a site the add-in's event has nowhere to go, and the method passes that failure on as
  // false.
  l.ad.a->attachSite(nullptr);
  EXPECT_FALSE(l.ad.a->invokeMethod(1, params, result));
}

TEST_F(AdapterComTest, ReleaseDropsEveryReferenceAndUnloadsTheServer) {
  const std::int32_t before = atl::this_module().GetLockCount();
  {
    LoadedAdapter l(u"Tessaly.TestFull");
    ASSERT_TRUE(l.loaded);
    // The add-in keeps the connection object until done.
    void* handle = ::dlopen(COM_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr);
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the process.
    // That handle counts as a reference, so without dlclose the check at the end would still find
    // the library loaded.
    if (handle != nullptr) ::dlclose(handle);
    l.ad.a->release();
    EXPECT_FALSE(l.ad.a->isLoaded());
    json params = json::array();
    json result;
    // After release the adapter has no add-in to call, and invokeMethod answers with an exception
    // instead of reaching for it.
    EXPECT_THROW(l.ad.a->invokeMethod(0, params, result), lib_exception);
  }
  // Looked at only after the adapter is gone, so anything still holding the server loaded would
  // show here.
  EXPECT_EQ(::dlopen(COM_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(atl::this_module().GetLockCount(), before);
}

TEST_F(AdapterComTest, SiteDescribesAnAddInWithoutInitDone) {
  AddInSite site;
  // For COM, type 1, the class is found by its name through the registry file, so the path plays
  // no part.
  ASSERT_TRUE(site.createAddIn(u"Tessaly.TestNoInit", 1, u"/not/used"));
  json info;
  site.describe(info);
  EXPECT_EQ(info["registerExtension"], "ComTest");
  EXPECT_EQ(info["nMethods"], 3);
  EXPECT_EQ(info["nProps"], 4);
  EXPECT_EQ(info["AutoFill"], true);
  EXPECT_EQ(info["methods"][0]["methodName"], json::array({"Sum", "Summe"}));
  EXPECT_EQ(info["methods"][0]["params"][1], json({{"num", 1}, {"hasDefVal", true}}));
  EXPECT_EQ(info["properties"][2]["propName"], json::array({"Counter", "Z\u00e4hler"}));
  // Property 3 is the one whose reading is refused in DescribesAndCallsTheAddIn.
  EXPECT_EQ(info["properties"][3]["redable"], false);
  AddInSite missing;
  EXPECT_FALSE(missing.createAddIn(u"Tessaly.Nothing", 1, u""));
}

TEST_F(AdapterComTest, ProbeReadsTheClassNamesResource) {
  std::u16string names;
  // The server reports 2 itself, which differs from the default of 3 that the two probes below
  // fall back to.
  EXPECT_EQ(ProbeComponent(u16(COM_SERVER_PATH), 1, names), 2);
  EXPECT_EQ(names, u"Tessaly.TestFull|Tessaly.TestLocale|Tessaly.TestNoInit");
  // A library without the resource or the attach type, and one that does
  // not load: the path stands for the names.
  EXPECT_EQ(ProbeComponent(u16(PLAIN_ADDIN_PATH), 1, names), 3);
  EXPECT_EQ(names, u16(PLAIN_ADDIN_PATH));
  EXPECT_EQ(ProbeComponent(u"/no/such/library.so", 1, names), 3);
  // names held the previous library's path before this call, so the comparison also proves that it
  // was replaced.
  EXPECT_EQ(names, u"/no/such/library.so");
}

}  // namespace
}  // namespace tessaly
