// Loads libsorvik1.so as the platform would: VORB_Main, the registrar, the
// class factory, the provider and its components.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/tests/outer_unknown.h"
#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/core_resource_bundle.h"
#include "platform/korvel/core_url.h"
#include "platform/nimbra/nimbra.h"
#include "sonaro/core/tests/wav_samples.h"
#include "sorvik1/recognition_interfaces.h"
#include "sorvik1/tests/recognition_test_callbacks.h"
#include "sorvik1/tests/release_in_callback.h"
#include "sorvik1/tests/release_in_notification.h"

namespace {

using namespace sorvik1_test;
using sorvik1::IRecognitionComponent;
using sorvik1::IRecognitionProvider;
using sorvik1::kRecognitionProviderClsid;
using VorbMain = void (*)(core::VORB_Process*, core::VORB_ClassRegistrar*, std::int32_t);

using Outer = com_test::outer_unknown_t;

// Loads the built library at run time and drives it through its single entry point, VORB_Main,
// where code 0 registers its classes and code 1 revokes them. From there the tests follow the
// platform's path: the registrar creates a provider, the provider creates components, and these
// call back into the recording log handler and notifier. Registering is left to the test, while
// teardown revokes and unloads. Providers and components must therefore be gone by the end of the
// test body, since their code is unmapped with the library. The module's lock count shows whether
// they are.
class Sorvik1Library : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.construct(&host_module_);
    host_.init(data_.get());
    // RTLD_NOW resolves the functions the library needs at load, so a missing one fails here with
    // a message and not at its first call. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded later.
    library_ = dlopen(SORVIK1_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    main_ = reinterpret_cast<VorbMain>(dlsym(library_, "VORB_Main"));
    ASSERT_NE(main_, nullptr) << dlerror();
  }
  void TearDown() override {
    // Null when dlopen failed, or when the test has already unloaded the library itself.
    if (library_ == nullptr) return;
    // Revoking comes before dlclose, so that the registrar is not left holding a class whose
    // factory is unmapped.
    main_(host_.process(), &registrar_, 1);
    EXPECT_EQ(dlclose(library_), 0);
  }

  void register_classes() { main_(host_.process(), &registrar_, 0); }
  std::int32_t module_locks() const {
    const ModuleDescriptor* module = registrar_.moduleOf(kRecognitionProviderClsid);
    // -1 means the class is not registered, which a count of 0 could not tell from a module
    // without locks.
    return module == nullptr ? -1 : module->atl_module->GetLockCount();
  }
  atl::CComPtr<IRecognitionProvider> provider() {
    atl::CComPtr<IRecognitionProvider> p;
    EXPECT_EQ(registrar_.createInstance(kRecognitionProviderClsid, nullptr,
                                        IRecognitionProvider::iid, p.put()),
              S_OK);
    return p;
  }
  atl::CComPtr<IRecognitionComponent> component(IRecognitionProvider* p) {
    // Both out arguments are dropped here; CreateWritesTheDefaultLocationAndClearsItsOutArgument
    // checks what they receive.
    std::intptr_t out = 77;
    core::URL location;
    return p->create(&out, location);
  }

  // Callbacks outlive the components of a test: a component lets go of
  // them only when it is released.
  RecordingLogHandler log;
  RecordingNotifier notifier;
  ModuleDescriptor host_module_{nullptr, "platform", "1.0.0.0", nullptr, nullptr};
  core::ProcessDataRef data_ = core::ProcessDataRef::adopt(core::VORB_ProcessData::create("tests"));
  core::Process host_{core::PoolType{1}};
  core::VORB_ClassRegistrar registrar_;
  void* library_ = nullptr;
  VorbMain main_ = nullptr;
};

TEST_F(Sorvik1Library, VorbMainRegistersRevokesAndIgnoresOtherCodes) {
  // Code 2 is tried before and after registering: it must neither add the class nor take it away.
  main_(host_.process(), &registrar_, 2);
  EXPECT_TRUE(registrar_.registeredClasses().empty());

  register_classes();
  EXPECT_EQ(registrar_.registeredClasses(), std::vector<CLSID>{kRecognitionProviderClsid});
  EXPECT_EQ(registrar_.classesImplementing(sorvik1::kRecognitionProviderCategory),
            std::vector<CLSID>{kRecognitionProviderClsid});
  const ModuleDescriptor* module = registrar_.moduleOf(kRecognitionProviderClsid);
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(module->name, "sorvik1");
  EXPECT_STREQ(module->version, "1.0.0.0");
  ASSERT_NE(module->resource_bundle, nullptr);
  EXPECT_EQ(module->resource_bundle->name(), "sorvik1");
  const ClassEntry* entry = registrar_.entryOf(kRecognitionProviderClsid);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, kClassKindFactory);
  EXPECT_EQ(entry->service_iid, nullptr);
  EXPECT_EQ(entry->auxiliary(), 0);
  EXPECT_EQ(entry->atl.object_description(), nullptr);
  EXPECT_STREQ(entry->module_name, "sorvik1");

  main_(host_.process(), &registrar_, 2);
  EXPECT_EQ(registrar_.registeredClasses().size(), 1u);
  main_(host_.process(), &registrar_, 1);
  EXPECT_TRUE(registrar_.registeredClasses().empty());
}

TEST_F(Sorvik1Library, ProviderIsMadePlainlyOrAsAnAggregatesInnerUnknownOnly) {
  register_classes();
  atl::CComPtr<IRecognitionProvider> plain = provider();
  ASSERT_TRUE(plain);
  atl::CComPtr<IUnknown> identity;
  EXPECT_EQ(plain->QueryInterface(IUnknown::iid, identity.put()), S_OK);
  // Provider and component are separate objects, so one cannot be queried for the other's
  // interface.
  void* none = nullptr;
  EXPECT_EQ(plain->QueryInterface(IRecognitionComponent::iid, &none), E_NOINTERFACE);
  // Both references have to go before the lock count can fall to 0.
  identity.reset();
  plain.reset();
  EXPECT_EQ(module_locks(), 0);

  Outer outer;
  // Starts out non-null, so that the null check below proves the failed call cleared it.
  void* refused = reinterpret_cast<void*>(1);
  // In COM an aggregating object may ask for nothing but the inner object's own IUnknown, so
  // naming another interface together with an outer object is refused.
  EXPECT_EQ(registrar_.createInstance(kRecognitionProviderClsid, &outer,
                                      IRecognitionProvider::iid, &refused),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);

  // The same outer object is accepted once IUnknown is requested; `outer.inner` then owns the
  // provider.
  ASSERT_EQ(registrar_.createInstance(kRecognitionProviderClsid, &outer, IUnknown::iid,
                                      reinterpret_cast<void**>(outer.inner.put())),
            S_OK);
  EXPECT_EQ(module_locks(), 1);  // the aggregated provider locks the module
  atl::CComPtr<IRecognitionProvider> inner;
  ASSERT_EQ(outer.QueryInterface(IRecognitionProvider::iid, inner.put()), S_OK);
  EXPECT_EQ(outer.count, 2u);  // counting goes to the outer object
  atl::CComPtr<IRecognitionComponent> made = component(inner.get());
  EXPECT_TRUE(made);
  made.reset();
  inner.reset();
  // This is the reference that keeps the aggregated provider alive: the one in `inner` was counted
  // on the outer object.
  outer.inner.reset();
  EXPECT_EQ(module_locks(), 0);
}

TEST_F(Sorvik1Library, CreateWritesTheDefaultLocationAndClearsItsOutArgument) {
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  // The number and all three parts of the URL start out different from what is expected, so a
  // value left untouched would show.
  std::intptr_t out = 12345;
  core::URL location(u"file", vesk::BasicString<char16_t>(u"/somewhere/else.zarc"), true);
  atl::CComPtr<IRecognitionComponent> c = p->create(&out, location);
  ASSERT_TRUE(c);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(location.scheme(), u"devadaz");
  EXPECT_EQ(location.path(), u"sorvik1/base.vantor");
  EXPECT_FALSE(location.flag());
  // The result holds the only reference.
  EXPECT_EQ(c->AddRef(), 2u);
  EXPECT_EQ(c->Release(), 1u);
  // Each create makes a new component.
  atl::CComPtr<IRecognitionComponent> other = component(p.get());
  // Both components are alive here, so different addresses mean different objects.
  EXPECT_NE(other.get(), c.get());
}

TEST_F(Sorvik1Library, VersionsMergeAndAMissingModel) {
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  atl::CComPtr<IRecognitionComponent> c = component(p.get());
  ASSERT_TRUE(c);
  // Set before merge and the refused calls, whose log lines are checked below.
  ASSERT_EQ(c->set_log_handler(&log), 0);
  EXPECT_EQ(c->supported_versions(), std::vector<std::string>{"2"});
  EXPECT_EQ(c->merge("a", "b", "c"), 13);
  EXPECT_TRUE(log.saw("Merge method is deprecated"));

  EXPECT_EQ(c->initialize("no/such/model.zarc", 1, &notifier), 6);
  EXPECT_TRUE(notifier.received.empty());
  // Without a recogniser every task operation is refused as not initialised.
  int id = 0;
  sorvik1::RecognitionRequest request;
  EXPECT_EQ(c->create_stream_task(&id, &request), 12);
  // A real buffer, so that the 12 below cannot be the answer to a null argument.
  const std::vector<float> samples(160, 0.0f);
  EXPECT_EQ(c->push_buffer(1001, &samples), 12);
  EXPECT_EQ(c->end_stream(1001, false), 12);
  EXPECT_EQ(c->wait_task(0), 12);
  EXPECT_TRUE(log.saw("ASR not initialized... Please initialize ASR before using"));
}

std::string slurp(const std::string& path) {
  // Binary mode keeps the archive's bytes as they are. A file that cannot be opened gives an empty
  // string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The result texts here are Cyrillic, all inside the basic plane.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // Two bytes carry 5 and 6 bits. For "П", U+041F: 0x41F >> 6 is 0x10, giving 0xD0, and the
      // low six bits 0x1F give 0x9F.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // From 0x800 on, three bytes carry 4, 6 and 6 bits.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// One component refuses broken archives and then recognises with the good one.
TEST_F(Sorvik1Library, ARefusedModelLeavesTheComponentUsableForAGoodOne) {
  const std::string root = SONARO_SOURCE_DIR;
  const std::string archive = root + "/models/numbers-ru/numbers.zarc";
  std::ifstream list(root + "/models/numbers-ru/test/transcripts.tsv");
  std::string line;
  ASSERT_TRUE(std::getline(list, line));
  // A line holds the recording's name, a tab and the spoken text; the first line supplies both the
  // audio and the expected result.
  const std::string wav = root + "/models/numbers-ru/test/" + line.substr(0, line.find('\t')) + ".wav";
  const std::string text = line.substr(line.find('\t') + 1);
  const std::vector<float> samples = sonaro::testing::wav_samples(wav);
  ASSERT_GT(samples.size(), 16000u) << wav;

  const std::string bytes = slurp(archive);
  // A zip archive keeps its central directory at the end, so the first half starts like an archive
  // but cannot be listed. The temporary stream is closed at the end of the statement, so the file
  // is complete before initialize reads it.
  std::ofstream("truncated.zarc", std::ios::binary).write(bytes.data(), bytes.size() / 2);
  std::ofstream("not-an-archive.zarc", std::ios::binary) << "just some text\n";

  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  atl::CComPtr<IRecognitionComponent> c = component(p.get());
  ASSERT_TRUE(c);
  ASSERT_EQ(c->set_log_handler(&log), 0);
  for (const char* broken : {"truncated.zarc", "not-an-archive.zarc"}) {
    // Status 6 also stands for a missing file, as in VersionsMergeAndAMissingModel, so the log
    // text has to tell the two cases apart.
    EXPECT_EQ(c->initialize(broken, 1, &notifier), 6) << broken;
    EXPECT_TRUE(log.saw(std::string("Error:zarc file '") + broken + "' is not a zip archive, or is cut short"))
        << broken;
    EXPECT_FALSE(log.saw("not found")) << broken;
  }
  // The same component again: the two refusals must have left nothing that stops it from loading a
  // good model.
  ASSERT_EQ(c->initialize(archive, 1, &notifier), 0);
  int id = 0;
  sorvik1::RecognitionRequest request;
  ASSERT_EQ(c->create_stream_task(&id, &request), 0);
  ASSERT_EQ(c->push_buffer(id, &samples), 0);
  ASSERT_EQ(c->end_stream(id, false), 0);
  // The component is still alive and may notify from its own threads, and `last` refers into the
  // vector, so the lock is held to the end. Declared after `c`, it is dropped before the component
  // is released.
  std::lock_guard lock(notifier.mutex);
  ASSERT_FALSE(notifier.received.empty());
  const Notification& last = notifier.received.back();
  EXPECT_TRUE(last.final);
  ASSERT_FALSE(last.hypotheses.empty());
  EXPECT_EQ(utf8(last.hypotheses.front().text.text), text);
}

// The platform may free its notifier as soon as the Release it makes from
// inside Notify returns.
TEST_F(Sorvik1Library, ReleaseInsideANotificationLetsGoOfTheNotifierBeforeItReturns) {
  const std::string root = SONARO_SOURCE_DIR;
  const std::vector<float> samples = sonaro::testing::wav_samples(root + "/models/numbers-ru/test/te00000.wav");
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  const ReleaseInNotification r =
      release_in_first_notification(component(p.get()), root + "/models/numbers-ru/numbers.zarc", samples, notifier, log);
  EXPECT_EQ(r.notifier_refs, 0u);
  EXPECT_EQ(r.log_refs, 0u);
  EXPECT_EQ(r.later_notifications, 0u);
  EXPECT_EQ(r.later_log_lines, 0u);
  // Teardown unloads the library next, and a thread still running its code would crash.
  EXPECT_TRUE(r.threads_ended);
}

// The component's threads against failures to start them and releases from
// its callbacks (also run under ThreadSanitizer).
class Sorvik1Lifecycle : public Sorvik1Library {};

TEST_F(Sorvik1Lifecycle, AThreadThatCannotStartFailsInitializeOnceAndTheNextOneSucceeds) {
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  // A maker and not a component, because a fresh one is needed for each thread start that is made
  // to fail.
  expect_failed_thread_starts_handled([&] { return component(p.get()); },
                                      std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/numbers.zarc", notifier, log);
}

TEST_F(Sorvik1Lifecycle, ReleaseInsideACallbackWhileTasksRunLetsGoOfBothCallbacksBeforeItReturns) {
  const std::string root = SONARO_SOURCE_DIR;
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  // Each release point uses up a component, so the helper makes a new one for each; the callbacks
  // are shared, which is why their counts must be back at 0 every time.
  expect_release_inside_callbacks_lets_go([&] { return component(p.get()); }, root + "/models/numbers-ru/numbers.zarc",
                                          sonaro::testing::wav_samples(root + "/models/numbers-ru/test/te00000.wav"),
                                          notifier, log,
                                          {ReleasePoint::kFinalNotification, ReleasePoint::kLogOfACall,
                                           ReleasePoint::kLogOnAPoolThread});
}

TEST_F(Sorvik1Library, LogLinesArriveInALibraryContextBoundToTheHandlersProcessData) {
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  atl::CComPtr<IRecognitionComponent> c = component(p.get());
  ASSERT_EQ(c->set_log_handler(&log), 0);
  // merge writes an error line without needing a model, which makes it the cheapest way to get
  // one.
  EXPECT_EQ(c->merge("", "", ""), 13);
  const std::vector<LogLine> lines = log.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, 1);
  EXPECT_TRUE(lines.back().context.has_process);
  EXPECT_EQ(lines.back().context.module_name, "sorvik1");
  // The handler was set on this thread, whose context is bound to `data_`; the module name is the
  // library's and not "platform".
  EXPECT_EQ(lines.back().context.data, data_.get());
}

TEST_F(Sorvik1Library, NullArgumentsAreRefusedAsIncorrectUse) {
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  atl::CComPtr<IRecognitionComponent> c = component(p.get());
  ASSERT_EQ(c->set_log_handler(&log), 0);
  int id = 0;
  sorvik1::RecognitionRequest request;
  struct Case {
    const char* name;
    std::int32_t status;
  };
  // The calls are made while the array is initialised, in the order written, so the null
  // set_log_handler comes last and the earlier refusals still reach `log`.
  const Case cases[] = {
      {"initialize", c->initialize("model.zarc", 1, nullptr)},
      {"create_stream_task id", c->create_stream_task(nullptr, &request)},
      {"create_stream_task request", c->create_stream_task(&id, nullptr)},
      {"push_buffer", c->push_buffer(1001, nullptr)},
      {"change_params", c->change_params(1001, nullptr)},
      {"set_log_handler", c->set_log_handler(nullptr)},
  };
  for (const Case& k : cases) EXPECT_EQ(k.status, 12) << k.name;
  // No model is loaded, and that alone is also answered with 12, so this text is what shows that
  // the null argument was noticed.
  EXPECT_TRUE(log.saw("Incorrect library using. Please check params and config: push_buffer: "
                      "samples is null"));
  // The refused set_log_handler left the earlier handler in place.
  log.take();
  // The lines were emptied just above, so the text found next must come from this call.
  EXPECT_EQ(c->merge("", "", ""), 13);
  EXPECT_TRUE(log.saw("Merge method is deprecated"));
}

TEST_F(Sorvik1Library, ReleasingOneComponentSilencesTheLogOfEveryOther) {
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  atl::CComPtr<IRecognitionComponent> first = component(p.get());
  atl::CComPtr<IRecognitionComponent> second = component(p.get());
  ASSERT_EQ(first->set_log_handler(&log), 0);
  // The log is process-wide: the second component's lines come here too.
  EXPECT_EQ(second->merge("", "", ""), 13);
  EXPECT_TRUE(log.saw("Merge method is deprecated"));

  // `second` never set a handler, yet its release takes away the one that `first` set.
  second.reset();
  // Drops the earlier lines and whatever the release itself wrote, so that an empty result means
  // merge logged nothing.
  log.take();
  EXPECT_EQ(first->merge("", "", ""), 13);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(log.count.load(), 0u);  // the handler was let go

  // A surviving component can set the handler again and be heard; the take above left no older
  // line for `saw` to find.
  ASSERT_EQ(first->set_log_handler(&log), 0);
  EXPECT_EQ(first->merge("", "", ""), 13);
  EXPECT_TRUE(log.saw("Merge method is deprecated"));
  first.reset();
  EXPECT_EQ(log.count.load(), 0u);
}

TEST_F(Sorvik1Library, ComponentKeepsTheLibraryLockedUntilReleasedThenRevokeAndUnload) {
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  atl::CComPtr<IRecognitionComponent> c = component(p.get());
  EXPECT_EQ(c->initialize("no/such/model.zarc", 2, &notifier), 6);
  // One lock is the provider's and one the component's. The failed initialize does not change
  // that.
  EXPECT_EQ(module_locks(), 2);
  p.reset();
  EXPECT_EQ(module_locks(), 1);  // the component outlives its provider
  c.reset();
  EXPECT_EQ(module_locks(), 0);
  // The notifier passed to the failed initialize must not be kept past the component's end.
  EXPECT_EQ(notifier.count.load(), 0u);

  // The test revokes and unloads by itself, in the order teardown uses, to show that both work
  // once the locks are gone.
  main_(host_.process(), &registrar_, 1);
  EXPECT_TRUE(registrar_.registeredClasses().empty());
  ASSERT_EQ(dlclose(library_), 0);
  // Tells TearDown that there is nothing left to revoke or close.
  library_ = nullptr;
}

TEST_F(Sorvik1Library, ComponentMemoryComesFromNimbra) {
  register_classes();
  atl::CComPtr<IRecognitionProvider> p = provider();
  // Read after the provider exists, so its memory is not counted.
  const std::int64_t live = nimbra_live_allocations();
  // Bytes the call allocates, not what stays live: it may also free what an
  // earlier component left behind.
  const std::uint64_t bytes = nimbra_allocated_bytes();
  atl::CComPtr<IRecognitionComponent> c = component(p.get());
  ASSERT_TRUE(c);
  // Even a failing initialize does work that allocates, without needing a model file.
  EXPECT_EQ(c->initialize("no/such/model.zarc", 1, &notifier), 6);
#ifndef NIMBRA_ROUTES_COMPONENTS
  // Routing is off under AddressSanitizer: only the platform's own strings
  // come from nimbra, and they are gone again.
  (void)bytes;
  // The component is still alive here, so equal counts mean that its own memory came from
  // elsewhere.
  EXPECT_EQ(nimbra_live_allocations(), live);
#else
  // Far more than those strings, which take under a hundred bytes here.
  (void)live;
  // The total is compared before and after, so memory already freed again still counts.
  EXPECT_GT(nimbra_allocated_bytes() - bytes, 1024u);
#endif
}

}  // namespace
